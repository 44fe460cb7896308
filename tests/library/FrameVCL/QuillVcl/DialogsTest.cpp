/*
 * Checks the dialog and form helpers against a recording dialog backend: every message box lands
 * in RecordingDialogs::Boxes with its caption, flags and text, and queued Answers supply the
 * buttons a yes/no prompt gets. Placement tests compare form positions with the primary screen's
 * available and virtual geometry. Control tests cover focus, enabling, tab selection, assigned
 * actions and menu building. The clipboard test swaps in writers that fail for a time, to check
 * the retry count and which errors get retried. TitleGuard fixes the application title for one
 * test and puts the old one back when it leaves scope, so the expected captions can start with
 * "Tool".
 */
#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include "QuillVcl/Common/Dialogs.h"
#include "support/RecordingDialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Old is filled from ApplicationTitle() before the constructor body sets the new title, because
// default member initialisers run first; the destructor restores it so the next test sees the
// earlier title.
struct TitleGuard {
    QString Old = ApplicationTitle();
    explicit TitleGuard(const QString& t) { SetApplicationTitle(t); }
    ~TitleGuard() { SetApplicationTitle(Old); }
};

}  // namespace

TEST(MessageBoxes, CaptionsIconsAndButtons)
{
    TitleGuard title(QStringLiteral("Tool"));
    auto& rec = RecordingDialogs::Instance();
    MessageWarning(QStringLiteral("Disk is full"));
    MessageError(QStringLiteral("Failed"));
    MessageError(QStringLiteral("Failed"), QStringLiteral("Saving"));
    MessageInfo(QStringLiteral("Done"));
    // An empty caption gives the bare title, and flags of -1 end up recorded as MB_ICONINFORMATION
    // | MB_OK (the fifth expected entry).
    EXPECT_EQ(MessageGeneric(QStringLiteral("x"), QString(), -1), IDOK);
    MessageBugReport(QStringLiteral("Index out of range"), QStringLiteral("TPlaylist.Next"));
    // Expected values in call order: the caption is the title alone, or the title plus " - " and
    // the box kind, the given caption, or "Error in " and the location.
    struct Want { QString caption; int flags; };
    const Want want[] = {
        {QStringLiteral("Tool - Warning"), MB_ICONWARNING},
        {QStringLiteral("Tool - Error"), MB_ICONERROR},
        {QStringLiteral("Tool - Saving"), MB_ICONERROR},
        {QStringLiteral("Tool"), MB_ICONINFORMATION},
        {QStringLiteral("Tool"), MB_ICONINFORMATION | MB_OK},
        {QStringLiteral("Tool - Error in TPlaylist.Next"), MB_ICONERROR},
    };
    ASSERT_EQ(rec.Boxes.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rec.Boxes[i].Caption, want[i].caption) << i;
        EXPECT_EQ(rec.Boxes[i].Flags, want[i].flags) << i;
    }
    // A bug report adds a fixed request and a clipboard hint after a blank line.
    EXPECT_EQ(rec.Boxes[5].Text, QStringLiteral("Index out of range\n\nPlease report this error to us and the exact steps to "
                                                 "reproduce it and we will fix it.\nHint: press Control+C to copy this "
                                                 "message to clipboard."));

    // Empty text: no box.
    EXPECT_EQ(MessageGeneric(QString(), QStringLiteral("c"), MB_OK), 0);
    MessageWarning(QString());
    // Neither empty-text call recorded a box, so the count is still six, and MessageGeneric
    // returned 0 instead of a button id.
    EXPECT_EQ(rec.Boxes.size(), 6);
}

TEST(MessageBoxes, LineBreakMarkerAndYesNo)
{
    TitleGuard title(QStringLiteral("Tool"));
    auto& rec = RecordingDialogs::Instance();
    // The marker and the spaces on both sides of it become a single newline.
    MessageInfo(QStringLiteral("First sentence. CRLF Second sentence."));
    EXPECT_EQ(rec.Last().Text, QStringLiteral("First sentence.\nSecond sentence."));

    // Answers are used in order: IDNO makes the first prompt false and IDYES makes the second
    // true.
    rec.Answers = {IDNO, IDYES};
    EXPECT_FALSE(MesajYesNo(QStringLiteral("Delete?")));
    EXPECT_TRUE(MesajYesNo(QStringLiteral("Delete?"), QStringLiteral("Confirm")));
    EXPECT_EQ(rec.Last().Caption, QStringLiteral("Tool - Confirm"));
    EXPECT_EQ(rec.Last().Flags, MB_ICONQUESTION | MB_YESNO);
    // An empty message throws here, whereas MessageWarning with empty text only skips the box;
    // ErrorOf yields the thrown message.
    EXPECT_EQ(ErrorOf([] { MesajYesNo(QString()); }), QStringLiteral("No message provided for MesajYesNo() !"));
}

TEST(Placement, CentringAndClamping)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    const QRect desk = screen->virtualGeometry();

    QWidget form;
    form.resize(301, 200);
    CenterForm(&form);
    // The odd width 301 checks integer halving: (work.width() - 301) / 2 drops the half pixel.
    EXPECT_EQ(form.pos(), QPoint(work.left() + (work.width() - 301) / 2, work.top() + (work.height() - 200) / 2));

    QWidget big;
    big.resize(work.width() + 101, 10);
    CenterForm(&big);
    // A form 101 px wider than the work area gives -101 / 2 = -50, so it starts left of the work
    // area rather than being clamped.
    EXPECT_EQ(big.x(), work.left() + (work.width() - big.width()) / 2);  // truncates towards zero
    EXPECT_LT(big.x(), work.left());

    QWidget main;
    // The main form is cleared again afterwards so the helper does not keep a pointer to the
    // destroyed local widget.
    SetApplicationMainForm(&main);
    CenterFormOnMainFormMonitor(&form);
    EXPECT_EQ(form.pos(), QPoint(work.left() + (work.width() - 301) / 2, work.top() + (work.height() - 200) / 2));
    SetApplicationMainForm(nullptr);

    QWidget wide;
    wide.resize(desk.width() + 500, 100);
    wide.move(desk.left() + 50, desk.bottom() + 30);
    CorrectFormPositionDesktop(&wide);
    EXPECT_EQ(wide.frameGeometry().width(), desk.width());
    // The form is clamped to the whole virtual desktop: its frame width is cut to the desktop
    // width, its left edge goes to desk.left(), and its top becomes desk.top() + desk.height() -
    // 100, putting the 100 px form's bottom at the desktop's bottom.
    EXPECT_EQ(wide.pos(), QPoint(desk.left(), desk.top() + desk.height() - 100));

    QWidget parent;
    parent.resize(100, 80);
    QWidget child(&parent);
    child.resize(40, 120);
    CenterChild(&child, &parent);
    // x = (100 - 40) / 2 = 30; y would be (80 - 120) / 2 = -20, but a child taller than its parent
    // is held at 0, unlike CenterForm.
    EXPECT_EQ(child.pos(), QPoint(30, 0));

    EXPECT_EQ(ErrorOf([] { CenterForm(nullptr); }), QStringLiteral("CenterForm: Form parameter cannot be nil"));
    EXPECT_EQ(ErrorOf([] { CenterFormOnMainFormMonitor(nullptr); }),
              QStringLiteral("CenterFormOnMainFormMonitor: Form parameter cannot be nil"));
    EXPECT_EQ(ErrorOf([] { CorrectFormPositionDesktop(nullptr); }),
              QStringLiteral("CorrectFormPositionDesktop: Form parameter cannot be nil"));
    EXPECT_EQ(ErrorOf([] { CenterChild(nullptr, nullptr); }), QStringLiteral("CenterChild: Ctrl parameter cannot be nil"));
    // With both arguments null the Ctrl check is reported first (line above); only a null parent
    // reaches this message.
    EXPECT_EQ(ErrorOf([&] { CenterChild(&child, nullptr); }), QStringLiteral("CenterChild: Parent parameter cannot be nil"));
}

TEST(ControlHelpers, FocusEnableAndPages)
{
    QWidget form;
    QWidget panel(&form);
    QLineEdit edit(&panel);
    QWidget inner(&panel);
    QLineEdit deep(&inner);
    // The form is shown because ControlCanFocus is false for hidden widgets, as the check after
    // panel.hide() shows.
    form.show();
    EXPECT_TRUE(ControlCanFocus(&edit));
    EXPECT_FALSE(ControlCanFocus(nullptr));
    EXPECT_FALSE(ControlCanFocus(&panel));  // takes no focus itself

    // Disabling the panel disables its children too, so the edit can no longer take focus and
    // SetFocusSafe just returns.
    EnableDisable(&panel, false);
    EXPECT_FALSE(panel.isEnabled());
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_FALSE(ControlCanFocus(&edit));
    SetFocusSafe(&edit);  // does nothing
    EnableDisable(&panel, true);
    EXPECT_TRUE(inner.isEnabled());
    inner.setEnabled(false);
    EnableDisable(&panel, true);  // direct children only
    EXPECT_TRUE(inner.isEnabled());
    // deep was never disabled itself; it is enabled again because Qt derives its state from inner,
    // which EnableDisable re-enabled.
    EXPECT_TRUE(deep.isEnabled());
    panel.hide();
    EXPECT_FALSE(ControlCanFocus(&edit));
    EXPECT_EQ(ErrorOf([] { EnableDisable(nullptr, true); }), QStringLiteral("EnableDisable: Control parameter cannot be nil"));

    QTabWidget tabs;
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("tabGeneral"));
    auto* hidden = new QWidget;
    hidden->setObjectName(QStringLiteral("tabAdvanced"));
    tabs.addTab(general, QStringLiteral("General"));
    tabs.addTab(hidden, QStringLiteral("Advanced"));
    tabs.setTabVisible(1, false);
    // The name matches the object name regardless of case, but a hidden tab is not selected and
    // nullptr comes back.
    EXPECT_EQ(SetActivePage(&tabs, QStringLiteral("TABADVANCED")), nullptr);
    tabs.setTabVisible(1, true);
    EXPECT_EQ(SetActivePage(&tabs, QStringLiteral("TABADVANCED")), hidden);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(ErrorOf([] { SetActivePage(nullptr, QStringLiteral("x")); }),
              QStringLiteral("SetActivePage: PageControl parameter cannot be nil"));
    EXPECT_EQ(ErrorOf([&] { SetActivePage(&tabs, QString()); }),
              QStringLiteral("SetActivePage: PageName parameter cannot be empty"));

    // HasAssignedAction recognises a QToolButton's default action, or an "Action" dynamic property
    // holding a QObject pointer on any other widget.
    QAction act(nullptr);
    QToolButton tool;
    EXPECT_FALSE(HasAssignedAction(&tool));
    tool.setDefaultAction(&act);
    EXPECT_TRUE(HasAssignedAction(&tool));
    QPushButton button;
    EXPECT_FALSE(HasAssignedAction(&button));
    button.setProperty("Action", QVariant::fromValue<QObject*>(&act));
    EXPECT_TRUE(HasAssignedAction(&button));
    EXPECT_FALSE(HasAssignedAction(nullptr));
}

TEST(ControlHelpers, SubMenus)
{
    QMenu menu;
    QObject* clicked = nullptr;
    // The action keeps the ampersand in its text, is parented to the menu, and passes itself as
    // the sender to the handler.
    QAction* a = AddSubMenu(&menu, QStringLiteral("&First"), [&](QObject* s) { clicked = s; });
    AddSubMenu(&menu, QStringLiteral("Second"), nullptr);
    // A submenu is added straight through Qt so RemoveSubmenus is also checked on child QMenu
    // objects.
    menu.addMenu(new QMenu(QStringLiteral("Sub"), &menu));
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(a->text(), QStringLiteral("&First"));
    EXPECT_FALSE(a->isCheckable());
    EXPECT_EQ(a->parent(), &menu);
    a->trigger();
    EXPECT_EQ(clicked, a);

    QPointer<QAction> watch(a);
    // The QPointer going null shows the actions are deleted, not only detached from the menu.
    RemoveSubmenus(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(menu.findChildren<QMenu*>().isEmpty());
    EXPECT_EQ(ErrorOf([] { AddSubMenu(nullptr, QStringLiteral("x"), nullptr); }),
              QStringLiteral("AddSubMenu: ParentMenu parameter cannot be nil"));
    EXPECT_EQ(ErrorOf([] { RemoveSubmenus(nullptr); }), QStringLiteral("RemoveSubmenus: ParentMenu parameter cannot be nil"));
}

TEST(Clipboard, RetriesWhileTheClipboardIsHeld)
{
    // The second argument is the number of attempts; the default writer succeeds on the first one.
    EXPECT_TRUE(StringToClipboard(QStringLiteral("copied text"), 20));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));

    // Held by another program for about 100 ms.
    QElapsedTimer held;
    held.start();
    int calls = 0;
    // For about 100 ms the writer fails with the clipboard error; success within 20 attempts means
    // the retries are spread over at least that time.
    SetClipboardWriter([&](const QString&) {
        ++calls;
        if (held.elapsed() < 100)
            throw EClipboardException(QStringLiteral("Cannot open clipboard"));
    });
    EXPECT_TRUE(StringToClipboard(QStringLiteral("later"), 20));
    EXPECT_GT(calls, 1);
    EXPECT_GE(held.elapsed(), 100);

    calls = 0;
    SetClipboardWriter([&](const QString&) { ++calls; throw EClipboardException(QStringLiteral("busy")); });
    // A writer that is always busy gives false after exactly three attempts.
    EXPECT_FALSE(StringToClipboard(QStringLiteral("never"), 3));
    EXPECT_EQ(calls, 3);
    calls = 0;
    EXPECT_FALSE(StringToClipboard(QStringLiteral("never"), 0));  // at least one attempt
    EXPECT_EQ(calls, 1);

    // Any other exception is not retried: it passes straight out to the caller.
    SetClipboardWriter([](const QString&) { throw Exception(QStringLiteral("other")); });
    EXPECT_EQ(ErrorOf([] { StringToClipboard(QStringLiteral("x"), 5); }), QStringLiteral("other"));
    // Restores the default writer for later tests.
    SetClipboardWriter(nullptr);
}
