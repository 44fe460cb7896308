#!/usr/bin/env python3
"""A small SMTP server for tests of mail clients, on aiosmtpd.

Listens on 127.0.0.1 on two free ports: one plain (with STARTTLS unless
--no-starttls) and one with implicit TLS. AUTH is offered and taken only
after TLS. One recipient (--refuse) is refused with 550. Each message is
saved as msg-N.eml with a decoded summary msg-N.json; every line received
in clear goes to clear.log, every AUTH attempt to auth.log. Prints
"PORTS <plain> <implicit>" once listening; ends when stdin closes.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult
lock = threading.Lock()
counter = [0]


def log(args, name, text):
    with lock:
        with open(os.path.join(args.dir, name), "a", encoding="utf-8") as f:
            f.write(text + "\n")


def save_message(args, sender, rcpts, raw):
    with lock:
        counter[0] += 1
        n = counter[0]
    base = os.path.join(args.dir, "msg-%d" % n)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    structure = []
    for part in msg.walk():
        structure.append(part.get_content_type())
        if part.is_multipart():
            continue
        data = part.get_payload(decode=True) or b""
        parts.append({
            "type": part.get_content_type(),
            "disposition": part.get_content_disposition() or "",
            "filename": part.get_filename() or "",
            "cid": (part.get("Content-ID") or "").strip(),
            "data": base64.b64encode(data).decode("ascii"),
        })
    summary = {
        "from": sender, "rcpts": rcpts, "subject": str(msg.get("Subject", "")),
        "to": str(msg.get("To", "")), "structure": structure, "parts": parts,
        "header_lines": [l for l in raw.split(b"\r\n\r\n", 1)[0].decode("utf-8", "replace").split("\r\n")],
    }
    with open(base + ".eml.tmp", "wb") as f:
        f.write(raw)
    os.replace(base + ".eml.tmp", base + ".eml")
    with open(base + ".json.tmp", "w", encoding="utf-8") as f:
        json.dump(summary, f)
    os.replace(base + ".json.tmp", base + ".json")


class FakeSmtp(SMTP):
    """Logs what arrives before TLS; the implicit port is TLS from the start."""

    def __init__(self, args, implicit, **kw):
        super().__init__(Handler(args), **kw)
        self.args, self.implicit, self.clear = args, implicit, b""

    def in_tls(self):
        return self.implicit or self._tls_protocol is not None

    def data_received(self, data):
        if not self.in_tls():
            self.clear += data
            while b"\n" in self.clear:
                line, self.clear = self.clear.split(b"\n", 1)
                log(self.args, "clear.log", line.rstrip(b"\r").decode("utf-8", "replace"))
        super().data_received(data)

    async def smtp_AUTH(self, arg):
        if not self.in_tls():
            log(self.args, "auth.log", "refused-in-clear")
        await super().smtp_AUTH(arg)


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.args.refuse:
            if self.args.refuse_text:
                return ("550 " + self.args.refuse_text).encode("utf-8")  # may be more than ASCII
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        save_message(self.args, envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content)
        return "250 2.0.0 OK queued"


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        user = auth_data.login.decode("utf-8", "replace")
        psw = auth_data.password.decode("utf-8", "replace")
        ok = args.password is None or psw == args.password
        log(args, "auth.log", json.dumps({"tls": server.in_tls(), "user": user, "password": psw, "ok": ok}))
        return AuthResult(success=ok)
    return check


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--refuse", default="")
    p.add_argument("--refuse-text", default="")
    p.add_argument("--password", default=None)
    p.add_argument("--no-starttls", action="store_true")
    args = p.parse_args()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    common = dict(hostname="fake.test", authenticator=authenticator(args), data_size_limit=10485760)
    plain = loop.run_until_complete(loop.create_server(
        lambda: FakeSmtp(args, False, tls_context=None if args.no_starttls else ctx,
                         auth_require_tls=True, **common),
        "127.0.0.1", 0))
    # The whole connection is TLS: AUTH needs no STARTTLS there.
    implicit = loop.run_until_complete(loop.create_server(
        lambda: FakeSmtp(args, True, auth_require_tls=False, **common),
        "127.0.0.1", 0, ssl=ctx))
    ports = [srv.sockets[0].getsockname()[1] for srv in (plain, implicit)]
    sys.stdout.write("PORTS %d %d\n" % (ports[0], ports[1]))
    sys.stdout.flush()

    def wait_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_stdin, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
