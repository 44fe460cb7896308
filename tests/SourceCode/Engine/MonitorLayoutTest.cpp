// The monitor list's pure parts: placing monitors relative to the desktop's
// top-left corner, the span style names and stored values.
#include "VmMonitors.h"

#include <gtest/gtest.h>

// Each case lists the monitors' rectangles and the positions and desktop size expected once
// everything is measured from the desktop's top-left corner. For the first case the leftmost edge
// is -1280, so both monitors move right by 1280, and the desktop is 1920 - (-1280) = 3200 wide.
TEST(MonitorLayout, ShiftCoordinatesPlacesMonitorsFromTheTopLeftCorner)
{
    struct Case {
        const char* name;
        QList<QRect> monitors;
        QList<QPoint> positions;
        QSize desktop;
    } cases[] = {
        {"second monitor left of the primary",
         {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)},
         {QPoint(1280, 0), QPoint(0, 0)},
         QSize(3200, 1080)},
        {"X11: side by side, nothing negative",
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1440), QRect(3840, 0, 1920, 1200)},
         {QPoint(0, 0), QPoint(1920, 0), QPoint(3840, 0)},
         QSize(5760, 1440)},
        {"one above the other, the upper one negative",
         {QRect(0, 0, 1920, 1080), QRect(200, -900, 1600, 900)},
         {QPoint(0, 900), QPoint(200, 0)},
         QSize(1920, 1980)},
        {"positive offsets are kept (never shifted above 0)",
         {QRect(100, 50, 800, 600)},
         {QPoint(100, 50)},
         QSize(900, 650)},
        {"no monitors", {}, {}, QSize(0, 0)},
    };
    for (const Case& c : cases) {
        const RShiftedLayout l = ShiftCoordinates(c.monitors);
        EXPECT_EQ(l.Positions, c.positions) << c.name;
        EXPECT_EQ(l.DesktopSize, c.desktop) << c.name;
    }
}

TEST(MonitorLayout, SpanStyleNamesAndStoredValues)
{
    EXPECT_EQ(SpanStyleToText(ssClone), QStringLiteral("Clone wallpaper"));
    EXPECT_EQ(SpanStyleToText(ssExpand), QStringLiteral("Expand wallpaper"));
    EXPECT_EQ(SpanStyleToText(ssIndiv), QStringLiteral("Individual wallpaper"));
    // A value outside the three named styles prints as "Unknown" rather than failing.
    EXPECT_EQ(SpanStyleToText(TSpanStyle(3)), QStringLiteral("Unknown"));
    // Only 0, 1 and 2 map to their own styles. Any other stored value, 3 included, reads back as
    // ssClone.
    const std::pair<int, TSpanStyle> stored[] = {{0, ssClone}, {1, ssExpand}, {2, ssIndiv},
                                                 {7, ssClone}, {-1, ssClone}, {3, ssClone}};
    for (const auto& [value, style] : stored)
        EXPECT_EQ(SpanStyleFromInt(value), style) << value;
}
