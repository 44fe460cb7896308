#pragma once
// A fake mail server for tests of mail clients: tests/support/FakeSmtpServer.py
// (aiosmtpd) run by python3 on 127.0.0.1, on a certificate for 127.0.0.1 made with the
// openssl tool when the object is built. One port speaks plain SMTP with
// STARTTLS (none with NoStartTls), the other implicit TLS; AUTH is offered
// and taken only after TLS; Refuse is answered 550 at RCPT. Each message
// received is saved; Messages() reads their decoded summaries. The server
// process is ended (by its PID) when the object goes.
//
//   FakeSmtpServer srv({.Refuse = "nobody@test.example"});
//   ASSERT_TRUE(srv.Running()) << srv.Failure();
//   SetSmtpCaBundle(srv.CertFile());
//   ... send to 127.0.0.1:srv.Port() ...
//   QList<QJsonObject> got = srv.WaitMessages(1);

#include "support/EventLimit.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FakeSmtpServer {
public:
    struct Options {
        QString Refuse;         // recipient refused with 550
        QString RefuseText;     // the refusal's text after "550 " (empty: "User unknown")
        QString Password;       // empty: any password is taken
        bool NoStartTls = false;
    };
    FakeSmtpServer();
    explicit FakeSmtpServer(const Options& Opt);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    bool Running() const { return FPort > 0; }
    QString Failure() const { return FFailure; }
    int Port() const { return FPort; }          // plain, STARTTLS
    int ImplicitPort() const { return FImplicitPort; }
    QString CertFile() const;                   // the server's certificate (PEM), to trust
    // A certificate of another, unrelated key: a CA bundle that does not trust the server.
    QString OtherCertFile() const;

    // Summaries of the messages received so far, in order: "from", "rcpts",
    // "subject" (decoded), "to", "structure" (content types of all parts),
    // "parts" [{type, disposition, filename, cid, data (base64)}], "header_lines".
    QList<QJsonObject> Messages() const;
    // Waits up to TimeoutMs for Count messages.
    QList<QJsonObject> WaitMessages(int Count, int TimeoutMs = kEventLimitMs) const;
    // Everything the server read before TLS, one line per line received.
    QString ClearText() const;
    // One line per AUTH attempt: "refused-in-clear" or a JSON object.
    QStringList AuthLog() const;

private:
    QTemporaryDir FDir;
    QProcess FProc;
    int FPort = 0;
    int FImplicitPort = 0;
    QString FFailure;
};
