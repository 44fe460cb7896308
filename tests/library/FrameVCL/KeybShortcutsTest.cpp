// Shortcut splitting and the shortcut inventory of a form; without an X11
// display no hot key can be registered.
#include "QuillVcl/Common/KeybShortcuts.h"
#include "support/ErrorOf.h"
#include "support/TestAppData.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Key codes for N, F4 and S; they are OR'd with the sc modifier bits below to build TShortCut
// values.
constexpr int VK_N = 0x4E, VK_F4 = 0x73, VK_S = 0x53;

// The log lines added by F.
template <class F>
QStringList NewLogLines(F&& f)
{
    // The log text before f runs; the lines f adds are whatever follows this prefix, so f must
    // only append to the log.
    const QString before = TestLogText();
    f();
    const QString after = TestLogText();
    // Splits the added text on line feeds and drops empty pieces, such as the one a trailing
    // newline would leave.
    return after.mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts the lines that hold part as a substring; a line holding it twice still counts once.
int CountContaining(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

}  // namespace

TEST(KeybShortcuts, SplitsShortcutsIntoKeyAndModifiers)
{
    struct Case {
        const char* what;
        TShortCut shortcut;
        int vkey;
        unsigned mods;
    } cases[] = {
        {"Ctrl+Shift+N", TShortCut(scCtrl | scShift | VK_N), VK_N, MOD_CONTROL | MOD_SHIFT},  // 6
        {"Alt+F4", TShortCut(scAlt | VK_F4), VK_F4, MOD_ALT},                                 // 1
        {"Ctrl+Alt+N", TShortCut(scCtrl | scAlt | VK_N), VK_N, MOD_CONTROL | MOD_ALT},
        {"plain S", TShortCut(VK_S), VK_S, 0},
        {"nothing", 0, 0, 0},
    };
    // Each case checks both halves of the split; the zero shortcut gives key 0 and no modifiers.
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToVKey(c.shortcut), c.vkey) << c.what;
        EXPECT_EQ(ShortCutToModifiers(c.shortcut), c.mods) << c.what;
    }
    // Fixes the raw values of the combined flags, so a change in their encoding fails here too.
    EXPECT_EQ(ShortCutToModifiers(TShortCut(scCtrl | scShift | VK_N)), 6u);
    EXPECT_EQ(ShortCutToModifiers(TShortCut(scAlt | VK_F4)), 1u);
    // Mouse buttons and double clicks of a shift state are no modifiers.
    EXPECT_EQ(ShiftStateToModifiers(ssShift | ssLeft | ssDouble), unsigned(MOD_SHIFT));
}

TEST(KeybShortcuts, WithoutX11NoHotKeyIsRegistered)
{
    QObject window;
    // Both calls report failure through their return value rather than raising, and a bare QObject
    // is enough as the window.
    EXPECT_FALSE(SetHotKey(&window, 1, TShortCut(scCtrl | scAlt | VK_N)));
    EXPECT_FALSE(UnregisterHotKey(&window, 1));
}

TEST(KeybShortcuts, InventoryWarnsOnceForAMenuItemThatDiffersFromItsAction)
{
    TestAppData();
    QWidget form;
    form.setObjectName(QStringLiteral("frmTest"));
    auto* bar = new QMenuBar(&form);
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("mnuFile"));

    auto* actPrint = new QAction(QStringLiteral("Print"), &form);
    actPrint->setObjectName(QStringLiteral("actPrint"));
    actPrint->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    // Menu item Ctrl+O linked to the Ctrl+P action: one warning.
    auto* mnuOpen = new QAction(QStringLiteral("Open"), file);
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    mnuOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    // The "Action" property holding a QObject* links the menu item to its action; ShowConflictsIn
    // compares shortcuts across this link.
    mnuOpen->setProperty("Action", QVariant::fromValue<QObject*>(actPrint));
    file->addAction(mnuOpen);
    // Linked with the same shortcut: nothing.
    auto* mnuPrint = new QAction(QStringLiteral("Print"), file);
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    mnuPrint->setShortcut(actPrint->shortcut());
    mnuPrint->setProperty("Action", QVariant::fromValue<QObject*>(actPrint));
    file->addAction(mnuPrint);
    // No shortcut and no action: nothing.
    auto* mnuAbout = new QAction(QStringLiteral("About"), file);
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    file->addAction(mnuAbout);
    // A plain menu item with a shortcut: its name and value.
    auto* mnuQuit = new QAction(QStringLiteral("Quit"), file);
    mnuQuit->setObjectName(QStringLiteral("mnuQuit"));
    mnuQuit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    file->addAction(mnuQuit);

    // Only the lines logged during ShowConflictsIn are counted, so earlier log text cannot satisfy
    // the checks.
    const QStringList lines = NewLogLines([&] { ShowConflictsIn(&form); });
    // The numeric shortcut values expected in the log: the Ctrl bit OR'd with the key codes of P
    // and Q.
    const QString ctrlP = QString::number(scCtrl | 0x50), ctrlQ = QString::number(scCtrl | 0x51);
    EXPECT_EQ(CountContaining(lines, QStringLiteral("Form: frmTest")), 1) << lines.join('\n').toStdString();
    // The action's line holds its name, numeric value, text form, form name and caption, separated
    // by tabs.
    EXPECT_EQ(CountContaining(lines, QStringLiteral(" actPrint\t") + ctrlP + QStringLiteral("\tCtrl+P\tfrmTest\tPrint")), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("is different than shortcut")), 1);
    // The warning ends with the action's shortcut, Ctrl+P, not the menu item's Ctrl+O.
    EXPECT_EQ(CountContaining(lines, QStringLiteral(" Shortcut for menu mnuOpen is different than shortcut for its "
                                                    "associated action! ")
                                         + ctrlP),
              1);
    EXPECT_EQ(CountContaining(lines, QStringLiteral(" mnuQuit\t") + ctrlQ), 1);
    // mnuAbout has no shortcut and mnuPrint matches its action, so neither name is logged.
    EXPECT_EQ(CountContaining(lines, QStringLiteral("mnuAbout")), 0);
    EXPECT_EQ(CountContaining(lines, QStringLiteral("mnuPrint")), 0);

    // A null form raises this error instead of logging anything.
    EXPECT_EQ(ErrorOf([] { ShowConflictsIn(nullptr); }), QStringLiteral("ShowConflictsIn: Form parameter cannot be nil"));
}
