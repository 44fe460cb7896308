/*
 * Checks the SMTP client's Send against a local FakeSmtpServer: the password must never appear in
 * unencrypted traffic or in any reported text, missing or untrusted TLS must stop the connection,
 * refused recipients are reported while the others still receive, MIME parts and header fields
 * arrive intact, and bad input, cancellation or a stalled server end the send. The helpers build a
 * server description and a plain message, install the fake server's CA for one scope, and record
 * every event callback. Each test starts a server, trusts its certificate, calls Smtp().Send and
 * then inspects what the server logged.
 */
#include <gtest/gtest.h>

#include "Platform/Smtp.h"
#include "support/FakeSmtpServer.h"
#include "support/TimeLimit.h"
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The login also serves as the sender, and the password holds a non-ASCII letter, so its UTF-8
// bytes differ from its Latin-1 bytes.
const QString kUser = QStringLiteral("me@test.example");
const QString kPsw = QStringLiteral("s3cr3t-P\u00e4ss");
// The fake server is told to refuse this recipient in the refused-recipient test.
const QString kRefused = QStringLiteral("nobody@test.example");

// The forms in which the password could travel: plain, base64, AUTH PLAIN.
QList<QByteArray> SecretForms()
{
    const QByteArray u = kUser.toUtf8(), p = kPsw.toUtf8();
    // AUTH PLAIN is covered twice: once with an empty authorization id and once with the user as
    // the authorization id, since a client may send either.
    return {p, p.toBase64(), ('\0' + u + '\0' + p).toBase64(), (u + '\0' + u + '\0' + p).toBase64()};
}

// Re-encodes Text as UTF-8 and does a byte search for each form; a single hit in any form counts
// as a leak.
bool HasSecret(const QString& Text)
{
    for (const QByteArray& s : SecretForms())
        if (Text.toUtf8().contains(s)) return true;
    return false;
}

// Trusts a CA bundle while it lives.
struct TrustedCa {
    // Installs the bundle on construction, so a TrustedCa must stay alive across the whole Send it
    // is meant to cover.
    explicit TrustedCa(const QString& Pem) { SetSmtpCaBundle(Pem); }
    // Hands SetSmtpCaBundle an empty QString when the scope ends, so trust set up for one case
    // does not carry into the next.
    ~TrustedCa() { SetSmtpCaBundle(QString()); }
};

// Implicit TLS connects to the server's separate TLS port, while Require, Explicit and None all
// connect to the plain port, where STARTTLS may or may not follow.
RSmtpServer ServerOf(const FakeSmtpServer& F, TSmtpTls Tls)
{
    RSmtpServer s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = Tls == TSmtpTls::Implicit ? F.ImplicitPort() : F.Port();
    s.UserName = kUser;
    s.Password = kPsw;
    s.Tls = Tls;
    s.ConnectTimeoutMs = 15000;
    return s;
}

// A plain-text message to one recipient, which tests change field by field.
RSmtpMessage Simple()
{
    RSmtpMessage m;
    m.From = kUser;
    m.To = {QStringLiteral("you@test.example")};
    m.Subject = QStringLiteral("Hello");
    m.Body = QStringLiteral("Hi there");
    return m;
}

// Events that record what the client reported.
struct Recorder {
    QStringList Status;
    QStringList Failed;
    int TlsMissing = 0;
    int Connected = 0;
    qint64 Bytes = 0;
    bool Cancel = false;
    // Each callback captures this, so the Recorder must outlive the Send. Work keeps only the last
    // byte count it was given, not a sum, and Cancelled returns Cancel each time the client polls
    // it.
    RSmtpEvents Events()
    {
        RSmtpEvents e;
        e.Status = [this](const QString& t) { Status << t; };
        e.Connected = [this] { ++Connected; };
        e.TlsNotAvailable = [this] { ++TlsMissing; };
        e.Work = [this](qint64 b) { Bytes = b; };
        e.FailedRecipient = [this](const QString& a, int c, const QString& t) {
            Failed << QStringLiteral("%1 %2 %3").arg(a).arg(c).arg(t);
        };
        e.Cancelled = [this] { return Cancel; };
        return e;
    }
};

// The fake server reports each decoded MIME part's content as base64 under "data"; this decodes
// that back to raw bytes for comparison.
QByteArray PartData(const QJsonObject& Part) { return QByteArray::fromBase64(Part.value("data").toString().toLatin1()); }

}  // namespace

// All four TLS modes run against one server, so the logs below build up from one case to the next.
TEST(Smtp, TlsModesSendThePasswordOnlyAfterTls)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    TrustedCa ca(srv.CertFile());
    struct Case {
        const char* What;
        TSmtpTls Tls;
        bool Authenticates;  // the server sees an AUTH (over TLS)
    };
    const Case cases[] = {
        {"implicit TLS (smtps)", TSmtpTls::Implicit, true},
        {"require: STARTTLS", TSmtpTls::Require, true},
        {"explicit: STARTTLS demanded too", TSmtpTls::Explicit, true},
        {"no TLS: the server offers no AUTH in clear, the mail goes unauthenticated", TSmtpTls::None, false},
    };
    int sent = 0;
    for (const Case& c : cases) {
        // AuthLog grows across cases, so only the entries added after this index belong to the
        // current case.
        const int authBefore = srv.AuthLog().size();
        Recorder rec;
        const RSmtpResult r = Smtp().Send(ServerOf(srv, c.Tls), Simple(), rec.Events());
        // Counts successful sends so far, because WaitMessages waits for the running total of
        // messages on this shared server.
        sent += r.Outcome == RSmtpResult::Sent;
        const QStringList auth = srv.AuthLog().mid(authBefore);
        // An authenticating mode must leave exactly one AUTH entry, done over TLS and accepted.
        // With None, the server offers no AUTH in clear, so no entry may appear at all.
        const bool authOk = c.Authenticates ? auth.size() == 1 && auth[0].contains(QStringLiteral("\"tls\": true")) &&
                                                  auth[0].contains(QStringLiteral("\"ok\": true"))
                                            : auth.isEmpty();
        // ClearText is the unencrypted traffic the server saw; neither it nor the status texts may
        // contain any form of the password.
        EXPECT_TRUE(r.Outcome == RSmtpResult::Sent && srv.WaitMessages(sent).size() == sent && authOk &&
                    !HasSecret(srv.ClearText()) && !HasSecret(rec.Status.join('\n')) && rec.Connected == 1 &&
                    rec.Bytes > 0 && !rec.Status.isEmpty())
            << c.What << ": outcome " << r.Outcome << " " << r.Error.toStdString() << ", auth log "
            << auth.join(" | ").toStdString() << ", secret in clear " << HasSecret(srv.ClearText()) << ", connected "
            << rec.Connected << ", bytes " << rec.Bytes;
    }
}

TEST(Smtp, NoConnectionWithoutTrust)
{
    struct Case {
        const char* What;
        bool NoStartTls;   // the server offers no STARTTLS
        bool TrustOther;   // the CA bundle holds an unrelated certificate
        TSmtpTls Tls;
        bool TlsMissing;   // TlsNotAvailable reported
    };
    const Case cases[] = {
        {"explicit TLS, server without STARTTLS: no password, no mail", true, false, TSmtpTls::Explicit, true},
        {"require TLS, server without STARTTLS", true, false, TSmtpTls::Require, true},
        {"implicit TLS, untrusted certificate", false, true, TSmtpTls::Implicit, false},
        {"STARTTLS, untrusted certificate", false, true, TSmtpTls::Require, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own server, because the STARTTLS offer is a constructor option.
        FakeSmtpServer srv({.NoStartTls = c.NoStartTls});
        ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
        // With TrustOther, only an unrelated certificate is trusted, so verifying the real
        // server's certificate has to fail.
        TrustedCa ca(c.TrustOther ? srv.OtherCertFile() : srv.CertFile());
        Recorder rec;
        const RSmtpResult r = Smtp().Send(ServerOf(srv, c.Tls), Simple(), rec.Events());
        // Every case must fail before anything is sent: no message and no AUTH attempt.
        // TlsNotAvailable fires exactly once, and only in the cases where the server offers no
        // STARTTLS.
        EXPECT_TRUE(r.Outcome == RSmtpResult::ConnectFailed && !r.Error.isEmpty() && srv.Messages().isEmpty() &&
                    srv.AuthLog().isEmpty() && !HasSecret(srv.ClearText()) && (rec.TlsMissing == 1) == c.TlsMissing &&
                    !HasSecret(r.Error))
            << c.What << ": outcome " << r.Outcome << " " << r.Error.toStdString() << ", TLS missing " << rec.TlsMissing
            << ", messages " << srv.Messages().size();
    }
}

TEST(Smtp, RefusedRecipientIsReportedAndTheOthersReceive)
{
    struct Case {
        const char* What;
        QString RefuseText;  // the server's reply after "550 "
        QString Reported;    // what the failed-recipient event must contain
    };
    // The base64 of the password's UTF-8 bytes, the same encoding as the second entry of
    // SecretForms.
    const QString psw64 = QString::fromLatin1(kPsw.toUtf8().toBase64());
    const Case cases[] = {
        {"the server's own words", QString(), QStringLiteral("rejected")},
        // a reply that quotes the password, plain and in base64: masked in the event
        {"a reply with the password", QStringLiteral("5.7.1 <") + kPsw + QStringLiteral("> not accepted"),
         QStringLiteral("5.7.1 <***> not accepted")},
        {"a reply with the password in base64", QStringLiteral("5.7.1 ") + psw64 + QStringLiteral(" not accepted"),
         QStringLiteral("5.7.1 *** not accepted")},
    };
    for (const Case& c : cases) {
        // The server answers RCPT for kRefused with 550 followed by RefuseText.
        FakeSmtpServer srv({.Refuse = kRefused, .RefuseText = c.RefuseText});
        ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
        TrustedCa ca(srv.CertFile());
        RSmtpMessage m = Simple();
        // The refused address sits between two good ones, and the last one carries a display name,
        // which must reach the server as the bare address.
        m.To = {QStringLiteral("a@test.example"), kRefused, QStringLiteral("Bee <b@test.example>")};
        Recorder rec;
        const RSmtpResult r = Smtp().Send(ServerOf(srv, TSmtpTls::Require), m, rec.Events());
        ASSERT_EQ(r.Outcome, RSmtpResult::Sent) << c.What << ": " << r.Error.toStdString();
        ASSERT_EQ(rec.Failed.size(), 1) << c.What;
        // Recorder formats each failure as "address code text", so a correct entry starts with the
        // refused address and 550, and the quoted password must show up only as ***.
        EXPECT_TRUE(rec.Failed[0].startsWith(kRefused + QStringLiteral(" 550 ")) && rec.Failed[0].contains(c.Reported) &&
                    !HasSecret(rec.Failed[0]) && !HasSecret(rec.Status.join('\n')))
            << c.What << ": " << rec.Failed[0].toStdString();
        const QList<QJsonObject> got = srv.WaitMessages(1);
        ASSERT_EQ(got.size(), 1) << c.What;
        // The envelope keeps its order and leaves out only the refused recipient.
        EXPECT_EQ(got[0].value("rcpts").toArray(), QJsonArray({"a@test.example", "b@test.example"})) << c.What;
    }
}

TEST(Smtp, HtmlWithInlinePictureAndAttachment)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    TrustedCa ca(srv.CertFile());
    QTemporaryDir dir;
    QByteArray picture(3000, '\0'), attached;
    // Arbitrary non-text bytes, including zeros, so any text conversion along the way would
    // corrupt them.
    for (int i = 0; i < picture.size(); ++i) picture[i] = char(i * 7);
    // At 70000 bytes, the attachment spans many encoded lines, and every byte value occurs in it.
    for (int i = 0; i < 70000; ++i) attached += char(255 - i % 256);
    // The attachment name holds non-ASCII letters and a line break, and both must survive the
    // filename encoding unchanged.
    const QString pic = dir.filePath(QStringLiteral("pic.png")), att = dir.filePath(QStringLiteral("Sommer \u00fcber\nK\u00f6ln.jpg"));
    for (auto [path, data] : {std::pair{pic, picture}, std::pair{att, attached}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    RSmtpMessage m = Simple();
    m.Html = true;
    // The body has bare line feeds and a line holding only a dot. SMTP ends the data at a lone
    // dot, so that line has to be escaped for the text after it to arrive.
    m.Body = QStringLiteral("<html><body><p>Gr\u00fc\u00dfe</p><img src=\"cid:pic.png\"></body></html>\n.\nend");
    m.InlineImage = pic;
    m.Attachment = att;
    Recorder rec;
    // Implicit TLS here, so this test also covers the smtps path with a multi-part message.
    const RSmtpResult r = Smtp().Send(ServerOf(srv, TSmtpTls::Implicit), m, rec.Events());
    ASSERT_EQ(r.Outcome, RSmtpResult::Sent) << r.Error.toStdString();
    const QList<QJsonObject> got = srv.WaitMessages(1);
    ASSERT_EQ(got.size(), 1);
    const QJsonArray structure = got[0].value("structure").toArray();
    EXPECT_TRUE(structure.contains(QStringLiteral("multipart/related"))) << QJsonDocument(structure).toJson().toStdString();
    const QJsonArray parts = got[0].value("parts").toArray();
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject html = parts[0].toObject(), img = parts[1].toObject(), file = parts[2].toObject();
    EXPECT_EQ(html.value("type").toString(), QStringLiteral("text/html"));
    // The receiver gets CRLF line ends; replace edits m.Body in place, which is harmless because
    // the send has already finished.
    EXPECT_EQ(QString::fromUtf8(PartData(html)), m.Body.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    // The Content-ID has to match the "cid:pic.png" reference in the HTML so the picture shows
    // inline.
    EXPECT_EQ(img.value("cid").toString(), QStringLiteral("<pic.png>"));
    EXPECT_EQ(img.value("disposition").toString(), QStringLiteral("inline"));
    EXPECT_EQ(PartData(img), picture);
    EXPECT_EQ(file.value("disposition").toString(), QStringLiteral("attachment"));
    EXPECT_EQ(file.value("filename").toString(), QStringLiteral("Sommer \u00fcber\nK\u00f6ln.jpg"));
    EXPECT_EQ(PartData(file), attached);
}

TEST(Smtp, HeaderFieldsStayOneLine)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    TrustedCa ca(srv.CertFile());
    struct Case {
        const char* What;
        QString Subject;
        QString Want;  // as the receiver decodes it
    };
    const Case cases[] = {
        {"plain ASCII", QStringLiteral("I have a nice picture for you..."), QStringLiteral("I have a nice picture for you...")},
        {"non-ASCII", QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln \U0001F304"), QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln \U0001F304")},
        {"a line break cannot add a header", QStringLiteral("Hi\r\nBcc: evil@test.example"), QStringLiteral("Hi Bcc: evil@test.example")},
        {"long non-ASCII: several encoded words", QString(90, QChar(0x00e9)), QString(90, QChar(0x00e9))},
        {"text that looks like an encoded word", QStringLiteral("=?UTF-8?B?SGk=?="), QStringLiteral("=?UTF-8?B?SGk=?=")},
    };
    // n counts the messages on the shared server, so WaitMessages(n) returns the message just sent
    // as its last entry.
    int n = 0;
    for (const Case& c : cases) {
        RSmtpMessage m = Simple();
        m.Subject = c.Subject;
        // An empty event set, since this test reads only the server's side.
        const RSmtpResult r = Smtp().Send(ServerOf(srv, TSmtpTls::Require), m, {});
        ++n;
        const QList<QJsonObject> got = srv.WaitMessages(n);
        // If the message never arrived, an empty object makes every check below fail instead of
        // indexing out of range.
        const QJsonObject last = got.size() == n ? got.last() : QJsonObject();
        bool injected = false;
        // Any header line starting with Bcc means a line break in the subject was able to inject a
        // header.
        for (const QJsonValue& l : last.value("header_lines").toArray())
            injected |= l.toString().startsWith(QStringLiteral("Bcc"), Qt::CaseInsensitive);
        // Exactly one envelope recipient proves the injected Bcc did not add an extra recipient
        // either.
        EXPECT_TRUE(r.Outcome == RSmtpResult::Sent && last.value("subject").toString() == c.Want && !injected &&
                    last.value("rcpts").toArray().size() == 1)
            << c.What << ": outcome " << r.Outcome << ", subject " << last.value("subject").toString().toStdString();
    }
}

// Both file paths point to nothing, yet the send must still succeed with the HTML body as its only
// part.
TEST(Smtp, MissingFilesAreLeftOut)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    TrustedCa ca(srv.CertFile());
    RSmtpMessage m = Simple();
    m.Attachment = QStringLiteral("/nonexistent/wallpaper.jpg");
    m.Html = true;
    m.InlineImage = QStringLiteral("/nonexistent/pic.png");
    const RSmtpResult r = Smtp().Send(ServerOf(srv, TSmtpTls::Require), m, {});
    ASSERT_EQ(r.Outcome, RSmtpResult::Sent) << r.Error.toStdString();
    const QList<QJsonObject> got = srv.WaitMessages(1);
    ASSERT_EQ(got.size(), 1);
    const QJsonArray parts = got[0].value("parts").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject().value("type").toString(), QStringLiteral("text/html"));
}

TEST(Smtp, InputErrorsReachNoServer)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    struct Case {
        const char* What;
        // Each case breaks exactly one field of an otherwise valid server description or message.
        std::function<void(RSmtpServer&, RSmtpMessage&)> Spoil;
    };
    const Case cases[] = {
        {"empty host", [](RSmtpServer& s, RSmtpMessage&) { s.Host.clear(); }},
        {"host with a path", [](RSmtpServer& s, RSmtpMessage&) { s.Host = QStringLiteral("127.0.0.1/x"); }},
        {"host with a user part", [](RSmtpServer& s, RSmtpMessage&) { s.Host = QStringLiteral("evil@127.0.0.1"); }},
        {"host with a space", [](RSmtpServer& s, RSmtpMessage&) { s.Host = QStringLiteral("mail example.org"); }},
        {"port 0", [](RSmtpServer& s, RSmtpMessage&) { s.Port = 0; }},
        {"no sender", [](RSmtpServer&, RSmtpMessage& m) { m.From.clear(); }},
        {"sender without @", [](RSmtpServer&, RSmtpMessage& m) { m.From = QStringLiteral("me"); }},
        {"no recipient", [](RSmtpServer&, RSmtpMessage& m) { m.To.clear(); }},
        {"recipient with a line break", [](RSmtpServer&, RSmtpMessage& m) {
             m.To = {QStringLiteral("a@test.example>\r\nRCPT TO:<b@test.example")}; }},
        {"one bad recipient among good ones", [](RSmtpServer&, RSmtpMessage& m) {
             m.To << QStringLiteral("not an address"); }},
    };
    for (const Case& c : cases) {
        // No TLS and no trusted CA, so any connection would show up right away as clear text on
        // the shared server.
        RSmtpServer s = ServerOf(srv, TSmtpTls::None);
        RSmtpMessage m = Simple();
        c.Spoil(s, m);
        Recorder rec;
        const RSmtpResult r = Smtp().Send(s, m, rec.Events());
        // Every case must be rejected before connecting: no Connected event, and no traffic on the
        // server across all the cases.
        EXPECT_TRUE(r.Outcome == RSmtpResult::InputError && !r.Error.isEmpty() && rec.Connected == 0 &&
                    srv.ClearText().isEmpty())
            << c.What << ": outcome " << r.Outcome << " " << r.Error.toStdString();
    }
}

TEST(Smtp, CancelStopsTheSend)
{
    FakeSmtpServer srv;
    ASSERT_TRUE(srv.Running()) << srv.Failure().toStdString();
    TrustedCa ca(srv.CertFile());
    Recorder rec;
    // Cancelled already returns true at the first poll.
    rec.Cancel = true;
    const RSmtpResult r = Smtp().Send(ServerOf(srv, TSmtpTls::Require), Simple(), rec.Events());
    EXPECT_EQ(r.Outcome, RSmtpResult::Cancelled) << r.Error.toStdString();
    EXPECT_TRUE(srv.Messages().isEmpty());
}

// A server that answers one byte a second, its greeting never ending: the
// send ends by its deadline, whatever the reply time-outs allow.
TEST(Smtp, ADripFromTheServerEndsByTheDeadline)
{
    // Bounds the whole test, including the thread below, should the send hang.
    const TimeLimit limit(30000);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        // Serves just one connection, the client's.
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        // "220-" lines for ever, a byte a second.
        const QByteArray line = "220-slow.example\r\n";
        // Sends one byte of the line at a time, wrapping around at its end, so the greeting never
        // reaches a final line.
        for (qsizetype i = 0; !stop.load(); i = (i + 1) % line.size()) {
            if (::send(c, line.constData() + i, 1, MSG_NOSIGNAL) != 1)
                break;
            // Sleeps a second in 100 ms steps so that a stop request ends the thread within about
            // 100 ms.
            for (int t = 0; t < 10 && !stop.load(); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(c);
    });
    RSmtpServer server;
    server.Host = QStringLiteral("127.0.0.1");
    server.Port = ntohs(addr.sin_port);
    server.Tls = TSmtpTls::None;
    // The reply time-out is ten minutes against a deadline of 2 s, so only the deadline can end
    // the send.
    server.ResponseTimeoutMs = 600000;
    server.DeadlineMs = 2000;
    QElapsedTimer clock;
    clock.start();
    const RSmtpResult r = Smtp().Send(server, Simple(), RSmtpEvents());
    const qint64 took = clock.elapsed();
    // Stops the drip, then shuts down the listener so an accept still waiting returns before the
    // join.
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    drip.join();
    ::close(listener);
    EXPECT_EQ(r.Outcome, RSmtpResult::ConnectFailed);
    EXPECT_EQ(r.Error.toStdString(), "The mail was not sent within 2 s");
    // Leaves 2.5 s of slack above the 2 s deadline.
    EXPECT_LT(took, 4500);
}

TEST(Smtp, HostNames)
{
    struct Case {
        const char* What;
        QString Host;
        bool Valid;
        bool Loopback;
    };
    const Case cases[] = {
        {"name", QStringLiteral("smtp.example.org"), true, false},
        {"localhost", QStringLiteral("localhost"), true, true},
        {"IPv4 loopback", QStringLiteral("127.0.0.1"), true, true},
        {"other IPv4 loopback", QStringLiteral("127.1.2.3"), true, true},
        {"IPv6 loopback", QStringLiteral("::1"), true, true},
        {"LAN address", QStringLiteral("192.168.1.5"), true, false},
        {"user part", QStringLiteral("a@b"), false, false},
        {"query", QStringLiteral("a?b"), false, false},
        {"leading dash", QStringLiteral("-a.example"), false, false},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SmtpHostValid(c.Host) == c.Valid && SmtpHostIsLoopback(c.Host) == c.Loopback) << c.What;
}
