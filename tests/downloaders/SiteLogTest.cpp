#include <gtest/gtest.h>

#include "RichSiteLog.h"
#include "support/SecretTraces.h"
#include "support/TempUserDirs.h"

// The downloaders' log names addresses without their secrets, also in the
// file Sitesweep saves it to.
TEST(SiteLog, LinesNameAddressesWithoutTheirSecrets)
{
    struct Case {
        const char* What;
        const char* Line;
        const char* Secret;
    } cases[] = {
        {"a password", "Cannot load http://alice:pw-L1@h.example/a.jpg", "pw-L1"},
        {"a key after \";\"", "External page excluded: http://h.example/?q=1;api_key=key-L2", "key-L2"},
        {"a session in a path parameter", "Duplicate URL: http://h.example/app;jsessionid=sess-L3", "sess-L3"},
        {"a token in the fragment", "Invalid URL start: http://h.example/cb#access_token=tok-L4&x=1", "tok-L4"},
        {"a percent-encoded key name", "Huge image ignored: http://h.example/a.jpg?api%5Fkey=key-L5", "key-L5"},
    };
    TempUserDirs dirs;
    TRichLog log;
    TRichSiteLog site(&log);
    QStringList secrets;
    for (const Case& c : cases) {
        site.AddWarn(QString::fromUtf8(c.Line));
        const QString shown = log.Lines().join(QLatin1Char('\n'));
        EXPECT_FALSE(shown.contains(QString::fromUtf8(c.Secret))) << c.What << "\n" << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("h.example"))) << c.What;
        secrets << QString::fromUtf8(c.Secret);
    }
    log.SaveAsRtf(dirs.Home() + QStringLiteral("/Download log.rtf"));
    EXPECT_EQ(SecretTraces(dirs.Home(), secrets), "");
}
