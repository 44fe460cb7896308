// The Qt boxes and dialogs of the platform: their nested loops run timers
// and hand-overs under the caller; a parent freed there and work that may
// free what the caller holds must not reach the caller.

#include "Platform/Dialogs.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window the boxes take as their parent.
std::unique_ptr<QWidget> ActiveWindow()
{
    auto w = std::make_unique<QWidget>();
    w->resize(300, 200);
    w->show();
    QApplication::setActiveWindow(w.get());
    WaitFor([&] { return QApplication::activeWindow() == w.get(); });
    return w;
}

}  // namespace

TEST(DialogBoxes, AParentFreedUnderAnOpenBoxLeavesTheCallerACancel)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    auto parent = ActiveWindow();
    ASSERT_EQ(QApplication::activeWindow(), parent.get());
    bool open = false;
    // The parent goes while the box is open, as a window a timer closes.
    QTimer::singleShot(100, qApp, [&] {
        open = DialogBoxOpen() && QApplication::activeModalWidget() != nullptr;
        parent.reset();
    });
    QObject scope;
    RejectDialogLater(&scope, 3000);
    const int r = ShowMessageBox(QStringLiteral("Delete it?"), QStringLiteral("Velora"), MB_YESNO);
    EXPECT_TRUE(open);
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_FALSE(DialogBoxOpen());
}

TEST(DialogBoxes, WorkWaitingForTheBoxesRunsAfterTheLastBoxAndItsCaller)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    auto parent = ActiveWindow();
    QStringList order;
    auto gone = std::make_unique<QObject>();
    AfterDialogBoxes(qApp, [&] { order << QStringLiteral("at once"); });
    EXPECT_EQ(order, QStringList{QStringLiteral("at once")}) << "no box open: the work runs at once";
    order.clear();

    QObject scope;
    // Inside the outer box: work for later, a context that goes, and an
    // inner box whose end is not yet the last one.
    AnswerBoxLater(&scope, 100, QMessageBox::No, [&] {
        AfterDialogBoxes(qApp, [&] { order << QStringLiteral("work"); });
        AfterDialogBoxes(gone.get(), [&] { order << QStringLiteral("freed context"); });
        gone.reset();
        AnswerBoxLater(&scope, 100, QMessageBox::Ok);
        ShowMessageBox(QStringLiteral("Inner"), QStringLiteral("Velora"), MB_OK);
        order << QStringLiteral("inner caller");
    });
    const int r = ShowMessageBox(QStringLiteral("Outer?"), QStringLiteral("Velora"), MB_YESNO);
    EXPECT_EQ(r, IDNO);
    order << QStringLiteral("outer caller");
    EXPECT_TRUE(WaitFor([&] { return order.contains(QStringLiteral("work")); }, kEventLimitMs));
    Pump(50);
    EXPECT_EQ(order, (QStringList{QStringLiteral("inner caller"), QStringLiteral("outer caller"), QStringLiteral("work")}));
}

// A caller that asks two questions in a row: the work waiting for the first
// box must not run inside the second one, which opens as soon as the first
// closed (before the event loop's next turn).
TEST(DialogBoxes, WorkWaitingForABoxDoesNotRunInTheNextBoxItsCallerOpens)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    auto parent = ActiveWindow();
    QStringList order;
    QObject scope;
    AnswerBoxLater(&scope, 100, QMessageBox::Yes, [&] {
        AfterDialogBoxes(qApp, [&] {
            order << (DialogBoxOpen() ? QStringLiteral("work under a box") : QStringLiteral("work"));
        });
    });
    const int first = ShowMessageBox(QStringLiteral("First?"), QStringLiteral("Velora"), MB_YESNO);
    order << QStringLiteral("first answered");
    // The second box stays open for a while: its nested loop runs queued calls.
    AnswerBoxLater(&scope, 400, QMessageBox::No);
    RejectDialogLater(&scope, 5000);
    const int second = ShowMessageBox(QStringLiteral("Second?"), QStringLiteral("Velora"), MB_YESNO);
    order << QStringLiteral("second answered");
    EXPECT_EQ(first, IDYES);
    EXPECT_EQ(second, IDNO);
    EXPECT_TRUE(WaitFor([&] { return order.size() >= 3; }, kEventLimitMs));
    Pump(50);
    EXPECT_EQ(order, (QStringList{QStringLiteral("first answered"), QStringLiteral("second answered"),
                                  QStringLiteral("work")}));
}

TEST(DialogBoxes, AFontDialogWhoseParentGoesAnswersNothingChosen)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    auto parent = ActiveWindow();
    QObject scope;
    QTimer::singleShot(100, &scope, [&] { parent.reset(); });
    RejectDialogLater(&scope, 3000);
    QFont font(QStringLiteral("Sans"), 11);
    const QFont before = font;
    int applied = 0;
    EXPECT_FALSE(Dialogs().FontDialogApply(font, [&](const QFont&) { ++applied; }));
    EXPECT_EQ(font, before);
    EXPECT_EQ(applied, 0);
}

// Closed by the session's end, the boxes drop the work that waited for them:
// the program ends instead (a child process: the end is for good).
TEST(DialogBoxes, TheSessionsEndDropsTheWaitingWork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
            auto parent = ActiveWindow();
            bool ran = false;
            QTimer::singleShot(100, qApp, [&] {
                AfterDialogBoxes(qApp, [&] { ran = true; });
                EndModalDialogs();
            });
            const int r = ShowMessageBox(QStringLiteral("Save?"), QStringLiteral("Velora"), MB_YESNOCANCEL);
            Pump(200);
            std::exit(r == IDCANCEL && !ran && !DialogBoxOpen() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
