#include <gtest/gtest.h>

#include "REST/Handler.h"
#include "Wall/AlphaCoders/API.h"
#include "support/ErrorOf.h"
#include "support/LocalHttpServer.h"
#include "support/TestAppData.h"

#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>

namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The query pairs of a request target, decoded.
QList<QPair<QString, QString>> QueryOf(const QByteArray& Target)
{
    const int q = Target.indexOf('?');
    if (q < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(Target.mid(q + 1))).queryItems(QUrl::FullyDecoded);
}

class RESTHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        Handler.Client().BaseURL = Srv.Url(QStringLiteral("/api"));
        Srv.SetOk(QStringLiteral("/api"), R"({"success":true})", "application/json");
    }
    LocalHttpServer Srv;
    TRESTHandler Handler;
};

TEST_F(RESTHandler, SendsOnlyPairsWithANameAndAValueWithTheAcceptHeaders)
{
    struct Row {
        TRESTParam Pair;
        bool Sent;
        const char* Why;
    };
    const Row rows[] = {
        {{}, false, "an empty pair"},
        {{QStringLiteral("only")}, false, "a name only"},
        {{QString(), QStringLiteral("x")}, false, "an empty name"},
        {{QStringLiteral("b"), QStringLiteral("2")}, true, "a plain pair"},
        {{QStringLiteral("c"), QStringLiteral("a b&c"), QStringLiteral("extra")}, true,
         "a third element is ignored; the value is escaped"},
        {{QStringLiteral("d"), QString()}, true, "an empty value is still sent"},
    };
    TRESTParams params;
    for (const Row& r : rows)
        params.append(r.Pair);
    const TResponse res = Handler.Execute(QString(), params);
    ASSERT_TRUE(res.Success);
    const auto reqs = Srv.Requests();
    ASSERT_EQ(reqs.size(), 1);
    const auto query = QueryOf(reqs[0].Target);
    for (const Row& r : rows) {
        const bool sent = r.Pair.size() >= 2 &&
                          query.contains(QPair<QString, QString>(r.Pair.value(0), r.Pair.value(1)));
        EXPECT_EQ(sent, r.Sent) << r.Why << " - target " << reqs[0].Target.constData();
    }
    EXPECT_EQ(query.size(), 3) << reqs[0].Target.constData();
    EXPECT_EQ(reqs[0].Header("Accept"), QByteArray("application/json, text/plain; q=0.9, text/html;q=0.8,"));
    EXPECT_EQ(reqs[0].Header("Accept-Charset"), QByteArray("UTF-8, *;q=0.8"));
}

TEST_F(RESTHandler, ThrottleWaitsOnlyForTheRequestBeyondTheLimit)
{
    struct Row {
        int Limit;
        int Requests;
        int Waits;
        const char* Why;
    };
    const Row rows[] = {
        {0, 10, 0, "limit 0 never waits"},
        {-1, 5, 0, "a negative limit never waits"},
        {3, 1, 0, "the first request never waits"},
        {3, 3, 0, "three requests in a second pass at once"},
        {3, 4, 1, "the fourth within the second waits"},
        {1, 2, 1, "limit 1: the second waits"},
    };
    for (const Row& r : rows) {
        TRESTHandler h;
        h.Client().BaseURL = Srv.Url(QStringLiteral("/api"));
        h.RequestLimitPerSecond = r.Limit;
        for (int i = 0; i < r.Requests; ++i)
            h.Execute(QString());
        EXPECT_EQ(h.Waits(), r.Waits) << r.Why;
    }
}

// The rule is about starts: the time a request takes to reach the server
// varies on a busy machine, so the server's arrivals would not show it.
TEST_F(RESTHandler, TenRequestsNeverStartMoreThanThreeInAnySecond)
{
    QList<int64_t> starts;
    Handler.OnStart = [&] { starts.append(SteadyMs()); };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Handler.Execute(QString()).Success);
        // Each start is sent: the server has it before the next one starts.
        ASSERT_EQ(Srv.Hits(QStringLiteral("/api")), i + 1);
        ASSERT_EQ(starts.size(), i + 1);
    }
    // Any four consecutive starts span a whole second.
    for (int i = 0; i + 3 < starts.size(); ++i)
        EXPECT_GE(starts[i + 3] - starts[i], 1000) << "requests " << i + 1 << " to " << i + 4;
    EXPECT_EQ(Handler.QueueWaits(), 0);
    EXPECT_FALSE(Handler.Executing());
}

TEST_F(RESTHandler, AnswersConvertOnlyFromA2xxJsonObject)
{
    struct Row {
        int Status;
        QByteArray Body;
        bool Result;
        bool HasValue;
        const char* Log;  // a text the log must hold, or nullptr
        const char* Why;
    };
    const Row rows[] = {
        {200, R"({"success":true,"wallpapers":[]})", true, true, nullptr, "a JSON object"},
        {200, "", true, false, nullptr, "an empty body gives nil"},
        {200, "<html>not json</html>", false, false, "TResponse.GetValue: ", "not JSON"},
        {200, "[1,2,3]", false, false, "TResponse.GetValue: ", "JSON but not an object"},
        {200, R"({"success":true,"wallpapers":[)", false, false, "TResponse.GetValue: ", "cut short"},
        {500, R"({"success":true,"wallpapers":[]})", false, false, "HTTP 500", "an error page that looks valid"},
        {404, "", false, false, "HTTP 404", "not found, empty"},
        {204, "", true, false, nullptr, "no content is a success"},
    };
    Handler.RequestLimitPerSecond = 0;
    for (const Row& r : rows) {
        TestAppData()->RamLog->Clear();
        Srv.SetStatus(QStringLiteral("/api"), r.Status, r.Body);
        const TResponse res = Handler.Execute(QString());
        std::unique_ptr<TWallpapers> value;
        const bool got = res.GetValue(value);
        EXPECT_EQ(got, r.Result) << r.Why;
        EXPECT_EQ(bool(value), r.HasValue) << r.Why;
        if (r.Log)
            EXPECT_TRUE(TestLogText().contains(QLatin1String(r.Log))) << r.Why << "\n" << TestLogText().toStdString();
    }
}

TEST_F(RESTHandler, FullLogMasksTheAuthValue)
{
    Handler.FullLog = true;
    Handler.Client().SetDefaultParameter(QStringLiteral("auth"), QStringLiteral("s3cr3t-token"));
    QStringList logged;
    Handler.OnLog = [&](const QString& s) { logged << s; };
    Srv.SetStatus(QStringLiteral("/api"), 503, "busy");
    Handler.Execute(QString(), TRESTParam{QStringLiteral("method"), QStringLiteral("newest")});
    const QString all = logged.join(QLatin1Char('\n')) + TestLogText();
    EXPECT_TRUE(all.contains(QLatin1String("auth=***"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("method=newest"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("s3cr3t"))) << all.toStdString();
    // The server still got the real token.
    ASSERT_EQ(Srv.Requests().size(), 1);
    EXPECT_TRUE(QueryOf(Srv.Requests()[0].Target).contains({QStringLiteral("auth"), QStringLiteral("s3cr3t-token")}));
}

// The line of an answer other than 2xx names the catalogue's address
// without its user, password or keys (the base address's and the request's).
TEST_F(RESTHandler, TheErrorLineHoldsNoSecret)
{
    QString base = Srv.Url(QStringLiteral("/nothing?api_key=KEYC9"));
    base.replace(QStringLiteral("://"), QStringLiteral("://cat:PWC9@"));
    Handler.Client().BaseURL = base;
    Handler.Client().SetDefaultParameter(QStringLiteral("auth"), QStringLiteral("AUTHC9"));
    QStringList logged;
    Handler.OnLog = [&](const QString& s) { logged << s; };
    // A value holding an address with its own password and key.
    Handler.Execute(QString(), TRESTParams{{QStringLiteral("token"), QStringLiteral("TOKC9")},
                                           {QStringLiteral("next"), QStringLiteral("http://u:PWN9@o.example/?sid=SIDN9")}});
    const QString all = logged.join(QLatin1Char('\n')) + TestLogText();
    EXPECT_TRUE(all.contains(QStringLiteral("HTTP 404 (Not Found) from ") + Srv.Url(QStringLiteral("/nothing?"))))
        << all.toStdString();
    for (const char* secret : {"cat:", "cat@", "PWC9", "KEYC9", "AUTHC9", "TOKC9", "PWN9", "SIDN9"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret << " in " << all.toStdString();
}

TEST_F(RESTHandler, TransportErrorsRaiseAndRestoreTheCounters)
{
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Handler.Client().BaseURL = QStringLiteral("http://127.0.0.1:%1/api").arg(port);
    Handler.Client().SetDefaultParameter(QStringLiteral("auth"), QStringLiteral("s3cr3t-token"));
    const QString err = ErrorOf([&] { Handler.Execute(QString()); });
    EXPECT_TRUE(err.startsWith(QLatin1String("REST request failed: "))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("s3cr3t"))) << err.toStdString();
    EXPECT_FALSE(Handler.Executing());

    // A cancelled client raises before anything is sent.
    Handler.Client().BaseURL = Srv.Url(QStringLiteral("/api"));
    Handler.Client().Cancelled = [] { return true; };
    EXPECT_TRUE(ErrorOf([&] { Handler.Execute(QString()); }).startsWith(QLatin1String("REST request failed: ")));
    EXPECT_EQ(Srv.Hits(QStringLiteral("/api")), 0);
}

} // namespace
