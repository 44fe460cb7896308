#pragma once
// Sends one e-mail through an SMTP server with libcurl (smtp:// and
// smtps://). The message is built with curl's MIME API: a plain-text or HTML
// body, an inline picture related to the HTML (its Content-ID is the file's
// name, so the HTML refers to it as "cid:<name>"), an attachment. Header
// fields never carry a line break; non-ASCII texts are encoded (RFC 2047
// words, RFC 2231 file names).
//
// TLS always verifies the server's certificate and host name. Implicit TLS
// is smtps; Require and Explicit demand STARTTLS and never go on in clear;
// None sends in clear. Recipients the server refuses are reported and the
// message still goes to the others.
//
// One call = one connection, synchronous: run it on a worker thread. The
// events run on the calling thread. The password never appears in an event,
// a status text or an error text.
//
//   RSmtpServer srv{host, 587, user, password, TSmtpTls::Require};
//   RSmtpMessage msg; msg.From = ...; msg.To = {...}; ...
//   RSmtpResult r = Smtp().Send(srv, msg, events);
//   if (r.Outcome != RSmtpResult::Sent) ... r.Error

#include <QString>
#include <QStringList>
#include <functional>

enum class TSmtpTls { None, Implicit, Require, Explicit };

struct RSmtpServer {
    QString Host;
    int Port = 25;
    QString UserName;  // empty: no authentication
    QString Password;
    TSmtpTls Tls = TSmtpTls::Require;
    int ConnectTimeoutMs = 30000;   // TCP + TLS handshake
    int ResponseTimeoutMs = 60000;  // longest wait for a server reply
    int DeadlineMs = 0;             // the whole send ends by then; <= 0: HttpDefaultDeadlineMs()
};

struct RSmtpMessage {
    QString From;        // the sender's address
    QStringList To;      // the recipients' addresses
    QString Subject;
    QString Body;
    bool Html = false;   // Body is HTML
    QString InlineImage; // a file related to the HTML body; empty: none
    QString Attachment;  // a file attached; empty: none
};

struct RSmtpEvents {
    std::function<void(const QString& Text)> Status;  // the client's status texts (never the AUTH exchange)
    std::function<void()> Connected;                  // the server greeted
    std::function<void()> TlsNotAvailable;            // STARTTLS demanded but not offered
    std::function<void()> WorkBegin;                  // the message starts to go out
    std::function<void(qint64 Bytes)> Work;           // bytes of the message sent so far
    std::function<void()> WorkEnd;                    // the server took the message
    std::function<void(const QString& Address, int Code, const QString& Text)> FailedRecipient;
    std::function<bool()> Cancelled;                  // polled; true aborts the send
};

struct RSmtpResult {
    enum TOutcome { Sent, InputError, ConnectFailed, SendFailed, Cancelled } Outcome = Sent;
    QString Error;  // empty when sent
};

class ISmtpService {
public:
    virtual ~ISmtpService() = default;
    virtual RSmtpResult Send(const RSmtpServer& Server, const RSmtpMessage& Message, const RSmtpEvents& Events) = 0;
};

// The active service. Never null: falls back to the libcurl implementation.
ISmtpService& Smtp();
// Installs a service (not owned); nullptr restores the libcurl implementation.
void SetSmtpService(ISmtpService* Service);

// For tests only: a PEM file of trusted CAs used instead of the system's
// store (empty restores the system's store).
void SetSmtpCaBundle(const QString& Path);

// A header text as one line: line breaks become spaces, and a text with
// non-ASCII characters becomes RFC 2047 encoded words ("=?UTF-8?B?...?=").
QString SmtpHeaderText(const QString& Text);
// The bare address of "a@b.c" or "Name <a@b.c>"; empty when it is not a
// usable address (no "@", spaces, control characters, angle brackets).
QString SmtpAddress(const QString& Text);
// True when Host is a host name or IP address usable in an smtp URL.
bool SmtpHostValid(const QString& Host);
// True when Host names this machine (localhost, 127.0.0.0/8, ::1).
bool SmtpHostIsLoopback(const QString& Host);
