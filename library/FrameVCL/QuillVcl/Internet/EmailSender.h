#pragma once
// SendEmail: builds one message (text or HTML body, an inline picture for the
// HTML, an attachment) and sends it through the SMTP client described by a
// TSmtpClient (server, credentials, TLS mode and the client's events). The
// transport is the platform's SMTP service (Platform/Smtp.h, libcurl).
//
// Synchronous: the composer runs it on a worker thread (the events then run
// there too). Logs to the application's in-memory log, which any thread may
// use. The password never reaches the log or an error text.

#include "Platform/Errors.h"
#include "Platform/Smtp.h"

#include <QString>

// Raised by SendEmail; its message is the text the user's log shows.
class EEmailSendError : public Exception {
public:
    using Exception::Exception;
};

// The SMTP client: where and how to send, and the events of the exchange.
struct TSmtpClient {
    QString Host;
    int Port = 587;
    QString Username;
    QString Password;
    TSmtpTls UseTLS = TSmtpTls::Require;
    RSmtpEvents Events;
};

// The built-in server preset and the placeholder address of the GMail
// defaults, kept in one place (the internal preset, "Use GMail defaults" and
// the validity test read them here). Main thread; tests point the preset at
// a local server.
struct REmailPresets {
    QString InternalHost = QStringLiteral("smtp.gmail.com");
    int InternalPort = 587;
    QString PlaceholderUser = QStringLiteral("your.name@gmail.com");
    QString HelpPage = QStringLiteral("https://support.google.com/accounts/answer/6010255");
};
REmailPresets& EmailPresets();

// Lines of the application's log for the e-mail code; dropped when the
// program has no log. Any thread.
void EmailLogVerb(const QString& Msg);
void EmailLogWarn(const QString& Msg);
void EmailLogError(const QString& Msg);

// The recipients of a comma-separated list, trimmed, empty entries left out.
QStringList SplitRecipients(const QString& To);

// Sends; true on success. Missing inline or attached files are left out.
// Raises EEmailSendError with "Cannot connect to the email server: " +
// detail (also for input the server would never see: a bad host, port or
// address), or "Send failed: " + detail; asserts a client.
bool SendEmail(TSmtpClient* SMTP, const QString& To, const QString& From, const QString& Subject, const QString& Body,
               const QString& InlineImage, const QString& Attachment, bool SendAsHtml);
