// Monitor identity without a display: the EDID reader, the device IDs and the
// desktop-environment wallpaper calls.
#include "Platform/DesktopWallpaper.h"
#include "Platform/Edid.h"
#include "Platform/Monitors.h"
#include "support/TestEdid.h"

#include <QPainter>
#include <gtest/gtest.h>

// Each case is parsed alone and only valid blocks have their fields checked; a damaged copy of the
// good block differs from it in one byte, so a rejection can come only from that byte.
TEST(Edid, ReadsIdentityAndRejectsDamagedBlocks)
{
    const QByteArray good = MakeTestEdid("VEL", 0x12AB, 0x01020304, "Velora 27", "SN-0042");
    QByteArray badSum = good;
    // Raising byte 20 by one leaves the header intact but breaks the checksum.
    badSum[20] = char(badSum[20] + 1);
    QByteArray badHeader = good;
    // Changing byte 0 breaks the header while the rest of the block stays as built.
    badHeader[0] = 1;
    // The name is passed with an explicit length of 5, so the control and 0xFF bytes reach the
    // block; the parser keeps only the printable A, B and C.
    QByteArray oddName = MakeTestEdid("DEL", 1, 7, QByteArray("A\x01" "B\xFF" "C", 5), QByteArray());
    struct Case {
        const char* what;
        QByteArray data;
        bool valid;
        QString maker, name, serialText, identity;
    } cases[] = {
        {"full block", good, true, "VEL", "Velora 27", "SN-0042", "VEL-12AB-SN-0042"},
        {"extension bytes after the block are ignored", good + QByteArray(128, '\x55'), true, "VEL", "Velora 27",
         "SN-0042", "VEL-12AB-SN-0042"},
        {"numeric serial when no serial text", MakeTestEdid("ABC", 0x0001, 0xDEADBEEF, QByteArray(), QByteArray()),
         true, "ABC", "", "", "ABC-0001-DEADBEEF"},
        {"unprintable name bytes dropped", oddName, true, "DEL", "ABC", "", "DEL-0001-00000007"},
        {"checksum wrong", badSum, false, "", "", "", ""},
        {"header wrong", badHeader, false, "", "", "", ""},
        {"one byte short", good.left(127), false, "", "", "", ""},
        {"empty", QByteArray(), false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const TEdidInfo e = ParseEdid(c.data);
        EXPECT_EQ(e.Valid, c.valid) << c.what;
        // For invalid blocks the expected fields are empty strings that are never compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(e.Maker, c.maker) << c.what;
        EXPECT_EQ(e.Name, c.name) << c.what;
        EXPECT_EQ(e.SerialText, c.serialText) << c.what;
        EXPECT_EQ(EdidIdentity(e), c.identity) << c.what;
    }
    // The physical size comes from the same helper-built block, read as 53 by 30 centimetres.
    EXPECT_EQ(ParseEdid(good).SizeCm, QSize(53, 30));
}

// The cases trace the fallback order: EDID identity, with the connector appended after "@" when
// there is one, then the monitor name, then the connector, then "Monitor" plus the index.
TEST(MonitorIds, PreferEdidThenNameAndStayDistinct)
{
    const TEdidInfo edid = ParseEdid(MakeTestEdid("VEL", 0x12AB, 1, "X", "SN1"));
    const TEdidInfo none;
    struct Case {
        const char* what;
        const TEdidInfo* edid;
        QString connector, name;
        int index;
        QString id;
    } cases[] = {
        {"EDID plus connector", &edid, "DP-1", "DP-1", 0, "VEL-12AB-SN1@DP-1"},
        {"EDID without connector", &edid, "", "", 0, "VEL-12AB-SN1"},
        {"no EDID: the monitor name", &none, "HDMI-1", "Left", 1, "Left"},
        {"no EDID, no name: the connector", &none, "HDMI-1", "", 1, "HDMI-1"},
        {"nothing at all: the index", nullptr, "", "", 3, "Monitor3"},
        {"INI-unsafe characters replaced", &none, "", "a]b=c;d e[f", 0, "a_b_c_d_e_f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorDeviceId(c.edid, c.connector, c.name, c.index), c.id) << c.what;

    // Two monitors of the same model without serials behind one connector name
    // (a mirrored pair) never share an ID.
    QList<TMonitor> mons(3);
    // The first two entries share one ID and the third is unique; only the shared ones get a "#"
    // suffix, numbered in list order.
    mons[0].DeviceID = mons[1].DeviceID = QStringLiteral("VEL-12AB-00000000@DP-1");
    mons[2].DeviceID = QStringLiteral("Other");
    MakeDeviceIdsUnique(mons);
    EXPECT_EQ(mons[0].DeviceID, QStringLiteral("VEL-12AB-00000000@DP-1#0"));
    EXPECT_EQ(mons[1].DeviceID, QStringLiteral("VEL-12AB-00000000@DP-1#1"));
    EXPECT_EQ(mons[2].DeviceID, QStringLiteral("Other"));
}

// Values with a colon, such as "ubuntu:GNOME", are matched by any part, and "Custom:kde" shows the
// match ignores case; unlisted or empty names give Unknown.
TEST(DesktopWallpaper, EnvironmentFromXdgCurrentDesktop)
{
    struct Case {
        const char* value;
        TDesktopKind kind;
    } cases[] = {
        {"GNOME", TDesktopKind::Gnome},        {"ubuntu:GNOME", TDesktopKind::Gnome},
        {"X-Cinnamon", TDesktopKind::Cinnamon}, {"MATE", TDesktopKind::Mate},
        {"XFCE", TDesktopKind::Xfce},          {"KDE", TDesktopKind::Kde},
        {"LXDE", TDesktopKind::Lxde},          {"LXQt", TDesktopKind::Lxqt},
        {"i3", TDesktopKind::Unknown},         {"", TDesktopKind::Unknown},
        {"Custom:kde", TDesktopKind::Kde},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopKindFromName(QString::fromLatin1(c.value)), c.kind) << c.value;
}

// Quotes, backslashes, newlines and U+2028 are escaped, so the text cannot end the literal early,
// as the last case's injected call shows.
TEST(DesktopWallpaper, ScriptStringHoldsAnyPath)
{
    struct Case {
        QString text, literal;
    } cases[] = {
        {"/home/a/b.png", "\"/home/a/b.png\""},
        {"/x/it's \"q\".png", "\"/x/it's \\\"q\\\".png\""},
        {"a\\b", "\"a\\\\b\""},
        {QString("new\nline") + QChar(0x2028), "\"new\\u000aline\\u2028\""},
        {"\"); killall(); (\"", "\"\\\"); killall(); (\\\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptStringLiteral(c.text), c.literal) << c.text.toStdString();
}

TEST(DesktopWallpaper, RenderSpanCoversScreenAndFitKeepsMonitorsApart)
{
    QImage src(200, 100, QImage::Format_RGB32);
    src.fill(0xFF00FF00);
    // Two monitors of different heights leave the area below the second one, from y 50 down,
    // outside every monitor.
    const QList<QRect> mons = {QRect(0, 0, 100, 100), QRect(100, 0, 100, 50)};
    const QImage span = RenderDesktopPicture(src, QSize(200, 100), mons, TWallpaperFit::Span, 0xFF000000);
    EXPECT_EQ(span.pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(span.pixel(199, 99), 0xFF00FF00u);
    // With Fit, the 2:1 picture on the 100x100 monitor scales to 100x50, centred at y 25 to 75, so
    // y 2 is border; on the 100x50 monitor it fills exactly.
    const QImage fit = RenderDesktopPicture(src, QSize(200, 100), mons, TWallpaperFit::Fit, 0xFF0000FF);
    EXPECT_EQ(fit.pixel(50, 2), 0xFF0000FFu);   // letterbox above the 100x50 picture
    EXPECT_EQ(fit.pixel(50, 50), 0xFF00FF00u);
    EXPECT_EQ(fit.pixel(150, 75), 0xFF0000FFu); // below the second monitor
}
