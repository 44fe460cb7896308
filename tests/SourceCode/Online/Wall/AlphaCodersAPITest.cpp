/*
 * Tests the AlphaCoders wallpaper client against a local HTTP server, and its conversion of JSON
 * replies into TWallpapers. The fixture points the handler's base URL at the server path and sets
 * RequestLimitPerSecond to 0. Request tests read back the query the server received. Conversion
 * tests pass JSON text straight to TWallpapers::FromJSON through Convert.
 */
#include <gtest/gtest.h>

#include "Wall/AlphaCoders/API.h"
#include "support/LocalHttpServer.h"
#include "support/TestAppData.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// Returns the fully decoded name/value pairs after '?', in their order. A target without '?' gives
// an empty list, which then fails the comparison.
QList<QPair<QString, QString>> QueryOf(const QByteArray& Target)
{
    const int q = Target.indexOf('?');
    if (q < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(Target.mid(q + 1))).queryItems(QUrl::FullyDecoded);
}

// Text that does not parse gives a null document whose object() is empty, so FromJSON sees "{}".
std::unique_ptr<TWallpapers> Convert(const QByteArray& Json)
{
    return TWallpapers::FromJSON(QJsonDocument::fromJson(Json).object());
}

class AlphaCodersAPI : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with an empty log.
        TestAppData()->RamLog->Clear();
        API.Handler().Client().BaseURL = Srv.Url(QStringLiteral("/api3.0"));
        API.Handler().RequestLimitPerSecond = 0;
    }
    LocalHttpServer Srv;
    TWallpapersAPI API;
};

// The query must hold exactly auth, method, offset and type, in that order. SetToken replaces the
// token used by the earlier call.
TEST_F(AlphaCodersAPI, PageRequestCarriesAuthMethodOffsetAndType)
{
    struct Row {
        bool Newest;
        QString Token;
        QString Offset;
        const char* Why;
    };
    const Row rows[] = {
        {true, QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("0"), "newest, first page"},
        {false, QStringLiteral("my-own-token"), QStringLiteral("30"), "random, second page, a new token replaces"},
    };
    Srv.SetOk(QStringLiteral("/api3.0"), R"({"success":true,"wallpapers":[]})", "application/json");
    for (const Row& r : rows) {
        // The count taken before the call shows that each call sends exactly one request.
        const int before = Srv.Requests().size();
        API.SetToken(r.Token);
        std::unique_ptr<TWallpapers> items;
        const TRESTParams params{{QStringLiteral("offset"), r.Offset}, {QStringLiteral("type"), QStringLiteral("desktop")}};
        const bool ok = r.Newest ? API.Newest(items, params) : API.Random(items, params);
        ASSERT_TRUE(ok && items) << r.Why;
        ASSERT_EQ(Srv.Requests().size(), before + 1) << r.Why;
        const auto q = QueryOf(Srv.Requests().last().Target);
        const QList<QPair<QString, QString>> expected{{QStringLiteral("auth"), r.Token},
                                                      {QStringLiteral("method"), r.Newest ? QStringLiteral("newest")
                                                                                          : QStringLiteral("random")},
                                                      {QStringLiteral("offset"), r.Offset},
                                                      {QStringLiteral("type"), QStringLiteral("desktop")}};
        // QList equality is order-sensitive, so the parameter order is checked as well.
        EXPECT_EQ(q, expected) << r.Why << " - " << Srv.Requests().last().Target.constData();
    }
}

// A refusal from the service is still a reply: Newest returns true and fills items, with Success
// false and no wallpapers.
TEST_F(AlphaCodersAPI, ServiceRefusalIsAnAnswerWithSuccessFalse)
{
    Srv.SetOk(QStringLiteral("/api3.0"), R"({"success":false,"error":"I could not find a valid auth key"})",
              "application/json");
    std::unique_ptr<TWallpapers> items;
    ASSERT_TRUE(API.Newest(items, {}));
    ASSERT_TRUE(items);
    EXPECT_FALSE(items->Success());
    EXPECT_TRUE(items->Wallpapers().empty());
}

// Keys match without regard to case. Numbers are read from decimal text or from JSON numbers, so
// 600.0 gives 600. A value of the wrong type, such as a numeric id, or a file_size of 1e300 beyond
// the int range, stays empty or 0.
TEST_F(AlphaCodersAPI, ItemsMapByKeyWithoutCaseAndIgnoreTheRest)
{
    struct Row {
        QByteArray Item;  // one element of "wallpapers"
        int Width, Height, FileSize;
        QString Id, FileType, Image, Thumb, Page;
        const char* Why;
    };
    const Row rows[] = {
        {R"({"id":"595","width":"1920","height":"1080","file_type":"jpg","file_size":"123456",
             "url_image":"https://i/595.jpg","url_thumb":"https://t/595.jpg","url_page":"https://p/595"})",
         1920, 1080, 123456, "595", "jpg", "https://i/595.jpg", "https://t/595.jpg", "https://p/595",
         "the service's texts, numbers as decimal texts"},
        {R"({"WIDTH":800,"Height":600.0,"Url_Image":"u","ID":"7"})", 800, 600, 0, "7", "", "u", "", "",
         "keys without case, numbers as numbers, missing keys empty"},
        {R"({"width":"wide","height":true,"id":12,"url_image":["a"],"file_size":1e300,"url_thumb":null})", 0, 0, 0,
         "", "", "", "", "", "mistyped values stay empty or 0"},
        {R"({"color":"red","user_name":"x","collection":{"a":1},"url_image":"v"})", 0, 0, 0, "", "", "v", "", "",
         "unknown keys are ignored"},
        {R"("just a text")", 0, 0, 0, "", "", "", "", "", "an element that is no object is an empty item"},
    };
    for (const Row& r : rows) {
        // Wraps the single item in a successful envelope, so each row tests only the item mapping.
        const auto w = Convert(R"({"success":true,"wallpapers":[)" + r.Item + "]}");
        ASSERT_TRUE(w) << r.Why;
        EXPECT_TRUE(w->Success()) << r.Why;
        ASSERT_EQ(w->Wallpapers().size(), 1u) << r.Why;
        const TWallpaperItem& i = *w->Wallpapers()[0];
        const auto got = std::make_tuple(i.Width(), i.Height(), i.FileSize(), i.Id(), i.FileType(), i.UrlImage(),
                                         i.UrlThumb(), i.UrlPage());
        const auto want = std::make_tuple(r.Width, r.Height, r.FileSize, r.Id, r.FileType, r.Image, r.Thumb, r.Page);
        EXPECT_TRUE(got == want) << r.Why;
    }
}

TEST_F(AlphaCodersAPI, TopLevelOddities)
{
    struct Row {
        QByteArray Json;
        bool Success;
        size_t Count;
        const char* Why;
    };
    const Row rows[] = {
        {R"({"SUCCESS":true,"Wallpapers":[{},{}]})", true, 2, "keys without case"},
        {R"({"success":"true","wallpapers":{}})", false, 0, "a text is no Boolean; an object is no array"},
        {R"({})", false, 0, "nothing at all"},
    };
    for (const Row& r : rows) {
        const auto w = Convert(r.Json);
        // w is used without a null check: every row expects FromJSON to return a record, even for
        // "{}".
        EXPECT_EQ(w->Success(), r.Success) << r.Why;
        EXPECT_EQ(w->Wallpapers().size(), r.Count) << r.Why;
    }
}

} // namespace
