#!/usr/bin/env python3
"""A small SMTP server for tests of mail clients (standard library only).

Listens on 127.0.0.1 on two free ports: one plain (with STARTTLS unless
--no-starttls) and one with implicit TLS. AUTH is offered and taken only
after TLS. One recipient (--refuse) is refused with 550. Each message is
saved as msg-N.eml with a decoded summary msg-N.json; every line received
in clear goes to clear.log, every AUTH attempt to auth.log. Prints
"PORTS <plain> <implicit>" once listening; ends when stdin closes.
"""
import argparse
import base64
import email
import email.policy
import json
import os
import socket
import ssl
import sys
import threading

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


class Session:
    def __init__(self, args, ctx, sock, tls):
        self.args, self.ctx, self.sock, self.tls = args, ctx, sock, tls
        self.reader = sock.makefile("rb")

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def readline(self):
        line = self.reader.readline(65536)
        if not line:
            raise EOFError()
        text = line.rstrip(b"\r\n").decode("utf-8", "replace")
        if not self.tls:
            log(self.args, "clear.log", text)
        return text

    def auth(self, arg):
        parts = arg.split(" ", 1)
        mech = parts[0].upper()
        initial = parts[1] if len(parts) > 1 else None
        if not self.tls:
            log(self.args, "auth.log", "refused-in-clear")
            self.send("530 5.7.0 Must issue a STARTTLS command first")
            return
        try:
            if mech == "PLAIN":
                if initial is None:
                    self.send("334 ")
                    initial = self.readline()
                fields = base64.b64decode(initial).split(b"\0")
                user, psw = fields[1].decode(), fields[2].decode()
            elif mech == "LOGIN":
                self.send("334 VXNlcm5hbWU6")
                user = base64.b64decode(self.readline()).decode()
                self.send("334 UGFzc3dvcmQ6")
                psw = base64.b64decode(self.readline()).decode()
            else:
                self.send("504 5.5.4 Unrecognized authentication type")
                return
        except Exception:
            self.send("501 5.5.2 Cannot decode")
            return
        ok = self.args.password is None or psw == self.args.password
        log(self.args, "auth.log", json.dumps({"tls": self.tls, "user": user, "password": psw, "ok": ok}))
        self.send("235 2.7.0 Authentication successful" if ok else "535 5.7.8 Authentication failed")

    def run(self):
        self.send("220 fake.test ESMTP ready")
        sender, rcpts = None, []
        while True:
            line = self.readline()
            cmd = line[:4].upper()
            if cmd in ("EHLO", "HELO"):
                caps = ["fake.test", "8BITMIME", "SIZE 10485760"]
                if not self.tls and not self.args.no_starttls:
                    caps.append("STARTTLS")
                if self.tls:
                    caps.append("AUTH PLAIN LOGIN")
                for c in caps[:-1]:
                    self.send("250-" + c)
                self.send("250 " + caps[-1])
            elif line.upper() == "STARTTLS" and not self.tls and not self.args.no_starttls:
                self.send("220 2.0.0 Ready to start TLS")
                self.sock = self.ctx.wrap_socket(self.sock, server_side=True)
                self.reader = self.sock.makefile("rb")
                self.tls = True
                sender, rcpts = None, []
            elif cmd == "AUTH":
                self.auth(line[5:].strip())
            elif line.upper().startswith("MAIL FROM:"):
                sender = line[10:].split()[0].strip("<>") if line[10:].strip() else ""
                rcpts = []
                self.send("250 2.1.0 OK")
            elif line.upper().startswith("RCPT TO:"):
                addr = line[8:].split()[0].strip("<>")
                if addr == self.args.refuse:
                    self.send("550 5.1.1 <%s>: Recipient address rejected: User unknown" % addr)
                else:
                    rcpts.append(addr)
                    self.send("250 2.1.5 OK")
            elif line.upper() == "DATA":
                if sender is None or not rcpts:
                    self.send("503 5.5.1 Bad sequence of commands")
                    continue
                self.send("354 End data with <CR><LF>.<CR><LF>")
                chunks = []
                while True:
                    raw = self.reader.readline(1 << 20)
                    if not raw:
                        raise EOFError()
                    if not self.tls:
                        log(self.args, "clear.log", raw.rstrip(b"\r\n").decode("utf-8", "replace"))
                    if raw in (b".\r\n", b".\n"):
                        break
                    if raw.startswith(b".."):
                        raw = raw[1:]
                    chunks.append(raw)
                save_message(self.args, sender, rcpts, b"".join(chunks))
                self.send("250 2.0.0 OK queued")
                sender, rcpts = None, []
            elif cmd == "RSET":
                sender, rcpts = None, []
                self.send("250 2.0.0 OK")
            elif cmd == "NOOP":
                self.send("250 2.0.0 OK")
            elif cmd == "QUIT":
                self.send("221 2.0.0 Bye")
                return
            else:
                self.send("502 5.5.2 Command not recognized")


def serve(args, ctx, listener, implicit):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return

        def handle(conn=conn):
            try:
                sock = ctx.wrap_socket(conn, server_side=True) if implicit else conn
                Session(args, ctx, sock, implicit).run()
            except Exception:
                pass
            finally:
                try:
                    conn.close()
                except OSError:
                    pass

        threading.Thread(target=handle, daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--refuse", default="")
    p.add_argument("--password", default=None)
    p.add_argument("--no-starttls", action="store_true")
    args = p.parse_args()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    ports = []
    for implicit in (False, True):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        ports.append(s.getsockname()[1])
        threading.Thread(target=serve, args=(args, ctx, s, implicit), daemon=True).start()
    sys.stdout.write("PORTS %d %d\n" % (ports[0], ports[1]))
    sys.stdout.flush()
    sys.stdin.read()


if __name__ == "__main__":
    main()
