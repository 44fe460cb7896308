/*
 * Turns the arguments of SendEmail into one SMTP message and a server description, sends them
 * through the platform's SMTP service and maps the outcome to true or an EEmailSendError. The
 * three log helpers and SplitRecipients are the small pieces it builds on, and EmailPresets holds
 * one shared REmailPresets for the whole program.
 */
#include "QuillVcl/Internet/EmailSender.h"

#include "QuillCore/AppData.h"

#include <QFileInfo>

void EmailLogVerb(const QString& Msg)
{
    // While no AppData exists the line is dropped, so these helpers can be called before the
    // application object is made or after it is freed.
    if (AppData) AppData->LogVerb(Msg);
}

void EmailLogWarn(const QString& Msg)
{
    if (AppData) AppData->LogWarn(Msg);
}

void EmailLogError(const QString& Msg)
{
    if (AppData) AppData->LogError(Msg);
}

REmailPresets& EmailPresets()
{
    // A function-local static, made on first use and shared by every caller.
    static REmailPresets presets;
    return presets;
}

QStringList SplitRecipients(const QString& To)
{
    QStringList list;
    for (const QString& a : To.split(QLatin1Char(',')))
        if (!a.trimmed().isEmpty()) list << a.trimmed();
    return list;
}

bool SendEmail(TSmtpClient* SMTP, const QString& To, const QString& From, const QString& Subject, const QString& Body,
               const QString& InlineImage, const QString& Attachment, bool SendAsHtml)
{
    Assert(SMTP != nullptr, QStringLiteral("SendEmail: SMTP parameter cannot be nil"));
    RSmtpMessage msg;
    msg.From = From.trimmed();
    msg.To = SplitRecipients(To);
    msg.Subject = Subject;
    msg.Body = Body;
    msg.Html = SendAsHtml;
    // Missing files are skipped silently.
    if (SendAsHtml && !InlineImage.isEmpty() && QFileInfo(InlineImage).isFile()) msg.InlineImage = InlineImage;
    if (!Attachment.isEmpty() && QFileInfo(Attachment).isFile()) msg.Attachment = Attachment;

    RSmtpServer srv;
    srv.Host = SMTP->Host.trimmed();
    srv.Port = SMTP->Port;
    srv.UserName = SMTP->Username;
    srv.Password = SMTP->Password;
    srv.Tls = SMTP->UseTLS;

    // Blocks until the exchange ends; the client's events run on the calling thread.
    const RSmtpResult r = Smtp().Send(srv, msg, SMTP->Events);
    switch (r.Outcome) {
    // Sent is the only outcome that returns true; every other case logs a line and then throws.
    case RSmtpResult::Sent: return true;
    case RSmtpResult::Cancelled:
        EmailLogWarn(QStringLiteral("Sending the email was cancelled"));
        throw EEmailSendError(QStringLiteral("Send cancelled"));
    case RSmtpResult::InputError:
    // Bad input is reported with the same connect-failure text as an unreachable server.
    case RSmtpResult::ConnectFailed: {
        const QString text = QStringLiteral("Cannot connect to the email server: ") + r.Error;
        EmailLogError(text);
        throw EEmailSendError(text);
    }
    case RSmtpResult::SendFailed:
        // The log line is longer than the exception text, which keeps only the "Send failed: "
        // prefix and the detail.
        EmailLogError(QStringLiteral("Connected to server but could not send email: ") + r.Error);
        throw EEmailSendError(QStringLiteral("Send failed: ") + r.Error);
    }
    return false;
}
