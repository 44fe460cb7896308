// The picture addresses handed to KDE Plasma's script: percent-encoded
// file:// addresses, so that "#", "%", "?" and blanks in a folder name reach
// Plasma as the same file. The expected addresses are written out by hand.
#include <gtest/gtest.h>

#include "Platform/DesktopWallpaper.h"

namespace {

QString KdeScript(const QString& File, TWallpaperFit Fit, const QList<TScreenPicture>& Parts = {})
{
    const QList<TToolCall> calls = EnvironmentWallpaperCalls(TDesktopKind::Kde, File, Fit, {}, {}, Parts);
    if (calls.size() != 1 || calls[0].Args.isEmpty()) return QString();
    return calls[0].Args.last();
}

}  // namespace

TEST(KdeWallpaperScript, PictureAddressesArePercentEncoded)
{
    struct Row {
        const char* File;
        const char* Image;  // the script's image literal
        const char* Why;
    } rows[] = {
        {"/home/u/pics/a.jpg", "var image = \"file:///home/u/pics/a.jpg\";", "a plain path"},
        {"/home/u/my #1 pics/a.jpg", "var image = \"file:///home/u/my%20%231%20pics/a.jpg\";", "blanks and a hash"},
        {"/home/u/100%/a?.jpg", "var image = \"file:///home/u/100%25/a%3F.jpg\";", "a percent sign and a question mark"},
        {"/home/u/caf\xc3\xa9/\"q\".jpg", "var image = \"file:///home/u/caf%C3%A9/%22q%22.jpg\";", "non-ASCII and quotes"},
    };
    for (const Row& r : rows) {
        const QString script = KdeScript(QString::fromUtf8(r.File), TWallpaperFit::Fill);
        EXPECT_TRUE(script.contains(QString::fromUtf8(r.Image))) << r.Why << "\n" << script.toStdString();
    }
}

TEST(KdeWallpaperScript, SpannedPartsArePercentEncodedToo)
{
    const QList<TScreenPicture> parts = {{QRect(0, 0, 1920, 1080), QStringLiteral("/data/V #%?/part-0.bmp")},
                                         {QRect(1920, 0, 1920, 1080), QStringLiteral("/data/V #%?/part-1.bmp")}};
    const QString script = KdeScript(QStringLiteral("/data/V #%?/whole.bmp"), TWallpaperFit::Span, parts);
    EXPECT_TRUE(script.contains(QStringLiteral("var parts = [[0, 0, \"file:///data/V%20%23%25%3F/part-0.bmp\"], "
                                               "[1920, 0, \"file:///data/V%20%23%25%3F/part-1.bmp\"]];")))
        << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("var image = \"file:///data/V%20%23%25%3F/whole.bmp\";"))) << script.toStdString();
}
