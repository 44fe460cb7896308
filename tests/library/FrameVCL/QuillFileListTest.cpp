/*
 * Tests TQuillFileList, a list box bound to a folder, using a fixture that fills a temporary
 * folder with four empty .jpg files. Programmatic SelectItem is checked to fire only OnChange.
 * Keys, the move helpers and simulated clicks report OnChangeEx with the current and previous
 * index. Further tests cover deletion through the recorded shell trash and confirmation boxes,
 * re-reading the folder, and the hint that follows the mouse.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Visual/FileListBox.h"
#include "RecordingServices.h"
#include "support/RecordingDialogs.h"

#include "Platform/Errors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

namespace {

RecordingDialogs& Rec() { return RecordingDialogs::Instance(); }

class QuillFileList : public ::testing::Test {
protected:
    // Files are created before SetDirectory so all four are read, and the handlers are attached
    // afterwards, so loading is not counted.
    void SetUp() override
    {
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
            QFile f(Dir.filePath(QLatin1String(n)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        List.SetDirectory(Dir.path());
        List.OnChange = [this](QObject*) { ++Changes; };
        // The indices arrive by reference and are recorded as (current, previous).
        List.OnChangeEx = [this](QObject* s, int& cur, int& prev) {
            EXPECT_EQ(s, &List);
            ChangesEx.append({cur, prev});
        };
    }
    // Events go to the list itself. The Delete tests send KeyRelease, which is where deletion
    // happens.
    void Key(int key, QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent e(type, key, Qt::NoModifier);
        QApplication::sendEvent(&List, &e);
    }

    QTemporaryDir Dir;
    TQuillFileList List;
    int Changes = 0;
    QList<std::pair<int, int>> ChangesEx;
};

}  // namespace

TEST_F(QuillFileList, DefaultsAndHint)
{
    EXPECT_EQ(List.Hint(), QStringLiteral("Press the \"Delete\" key to delete the selected file from disk."));
    EXPECT_TRUE(List.HintItemAuto());
    EXPECT_TRUE(List.DelDeletesFile());
    EXPECT_TRUE(List.DelShowConfirm());
    EXPECT_EQ(List.Count(), 4);
}

TEST_F(QuillFileList, SelectItemFiresOnChangeButNotOnChangeEx)
{
    // An out-of-range index raises EAssertionFailed with the message checked below.
    EXPECT_THROW(List.SelectItem(-1), EAssertionFailed);
    try {
        List.SelectItem(4);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TQuillFileList.SelectItem ItemPos< Count"));
    }
    List.SelectItem(2);
    EXPECT_EQ(List.ItemIndex(), 2);
    EXPECT_EQ(List.SelectedItem(), QStringLiteral("c.jpg"));
    EXPECT_EQ(List.SelectionCount(), 1);
    EXPECT_EQ(Changes, 1);
    EXPECT_TRUE(ChangesEx.isEmpty());

    // Lookup by name ignores the folder part and letter case. Selecting the same item again fires
    // nothing, and an unknown name leaves the selection as it was.
    List.SelectItem(QStringLiteral("/elsewhere/B.JPG"));
    EXPECT_EQ(List.ItemIndex(), 1);
    EXPECT_EQ(Changes, 2);
    List.SelectItem(QStringLiteral("b.jpg"));  // already selected
    EXPECT_EQ(Changes, 2);
    List.SelectItem(QStringLiteral("zzz.jpg"));
    EXPECT_EQ(List.ItemIndex(), 1);
}

TEST_F(QuillFileList, UserSelectionReportsCurrentAndPrevious)
{
    List.setFocus();
    List.SelectItem(0);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    // The first Down reports previous -1: the programmatic SelectItem(0) is not taken as the
    // previous user selection.
    EXPECT_EQ(ChangesEx, (QList<std::pair<int, int>>{{1, -1}, {2, 1}}));
    List.SimulateClickCurItem();  // same item: no new report
    EXPECT_EQ(ChangesEx.size(), 2);

    EXPECT_TRUE(List.MoveSelectionUp());
    EXPECT_EQ(ChangesEx.last(), std::make_pair(1, 2));
    EXPECT_TRUE(List.MoveSelectionDwn());
    EXPECT_TRUE(List.MoveSelectionDwn());
    EXPECT_EQ(ChangesEx.last(), std::make_pair(3, 2));
    // The move helpers return false at either end of the list.
    EXPECT_FALSE(List.MoveSelectionDwn());
    List.SelectItem(0);
    EXPECT_FALSE(List.MoveSelectionUp());

    int clicks = 0;
    List.OnClick = [&](QObject*) { ++clicks; };
    List.SelectItemClick(3);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ChangesEx.last(), std::make_pair(3, 2));
}

TEST_F(QuillFileList, MoveDownWithoutSelectionSelectsTheFirstItem)
{
    // With nothing selected, Up fails and Down picks the first item with previous -1.
    ASSERT_EQ(List.ItemIndex(), -1);
    EXPECT_FALSE(List.MoveSelectionUp());
    EXPECT_TRUE(List.MoveSelectionDwn());
    EXPECT_EQ(List.ItemIndex(), 0);
    EXPECT_EQ(ChangesEx, (QList<std::pair<int, int>>{{0, -1}}));
}

TEST_F(QuillFileList, SelectionHelpers)
{
    List.SetMultiSelect(true);
    List.SimulateClickCurItemForce();
    EXPECT_EQ(List.ItemIndex(), 0);
    List.InvertSelection();
    EXPECT_EQ(List.SelectionCount(), 3);
    EXPECT_FALSE(List.Selected(0));
    List.DeselectAll();
    EXPECT_EQ(List.SelectionCount(), 0);

    List.SelectItem(3);
    // Only the list entry goes; d.jpg stays on disk, and the selection moves to the new last
    // index, 2.
    List.DeleteSelectedAndFocus();
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.ItemIndex(), 2);
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("d.jpg"))));
}

TEST_F(QuillFileList, ReReadingKeepsTheSelectedName)
{
    List.SelectItem(2);
    QFile::remove(Dir.filePath(QStringLiteral("a.jpg")));
    // Update re-reads the folder; the selection follows the name c.jpg, which is now at index 1.
    List.Update();
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.SelectedItem(), QStringLiteral("c.jpg"));
}

TEST_F(QuillFileList, DeleteKeyTrashesTheFileAfterConfirmation)
{
    ScopedRecordingServices services;
    QStringList events;
    List.OnBeforeDelete = [&](QObject*) { events << QStringLiteral("before"); };
    List.OnAfterDelete = [&](QObject*) { events << QStringLiteral("after"); };
    List.SelectItem(1);
    const QString b = QDir(Dir.path()).filePath(QStringLiteral("b.jpg"));
    // The queued IDYES answers the yes/no confirmation. The file then goes through the shell
    // trash, the handlers run before and after, and the selection moves to the next name.
    Rec().Answers.push_back(IDYES);
    Key(Qt::Key_Delete, QEvent::KeyRelease);
    EXPECT_EQ(services.Shell.Trashed, QStringList{b});
    EXPECT_FALSE(QFileInfo::exists(b));
    ASSERT_EQ(Rec().Boxes.size(), 1);  // the confirmation only
    EXPECT_EQ(Rec().Last().Flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.SelectedItem(), QStringLiteral("c.jpg"));
    EXPECT_EQ(events, (QStringList{"before", "after"}));

    // Without confirmation and with the key switched off.
    List.SetDelShowConfirm(false);
    List.SetDelDeletesFile(false);
    // With DelDeletesFile off the key does nothing.
    Key(Qt::Key_Delete, QEvent::KeyRelease);
    EXPECT_EQ(List.Count(), 3);
    List.SetDelDeletesFile(true);
    List.SelectItem(2);
    Rec().Clear();
    Key(Qt::Key_Delete, QEvent::KeyRelease);

    EXPECT_TRUE(Rec().Boxes.isEmpty());
    EXPECT_EQ(List.Count(), 2);
    // With confirmation off no box appears; removing the last item moves the selection to the new
    // last entry.
    EXPECT_EQ(List.ItemIndex(), 1);  // clamped to the last entry
}

TEST_F(QuillFileList, AFileThatCannotBeTrashedStaysAndIsReported)
{
    ScopedRecordingServices services;
    services.Shell.TrashWorks = false;
    List.SetDelShowConfirm(false);
    List.SelectItem(0);
    const QString a = QDir(Dir.path()).filePath(QStringLiteral("a.jpg"));
    // When trashing fails, a warning box names the path and the file stays, but the entry is still
    // removed.
    List.DeleteCurrentFile();
    EXPECT_TRUE(QFileInfo::exists(a));
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("File not deleted.\n") + a);
    EXPECT_EQ(Rec().Last().Flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(List.Count(), 3);  // the entry goes anyway
    EXPECT_EQ(List.ItemIndex(), 0);

    // A file that vanished meanwhile: the box of FileExistsMsg and nothing else.
    Rec().Clear();
    QFile::remove(QDir(Dir.path()).filePath(QStringLiteral("b.jpg")));
    List.DeleteCurrentFile();
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_TRUE(Rec().Last().Text.startsWith(QStringLiteral("File does not exist!")));
    EXPECT_EQ(List.Count(), 3);
}

// The list is shown and events processed so item rectangles have geometry. With HintItemAuto on,
// the hint becomes the name under the mouse; turned off, the last hint stays.
TEST_F(QuillFileList, HintFollowsTheItemUnderTheMouse)
{
    List.resize(200, 200);
    List.show();
    QApplication::processEvents();
    const QPoint p = List.visualItemRect(List.item(2)).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(List.viewport()->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(List.viewport(), &move);
    EXPECT_EQ(List.Hint(), QStringLiteral("c.jpg"));
    List.SetHintItemAuto(false);
    const QPoint p0 = List.visualItemRect(List.item(0)).center();
    QMouseEvent move0(QEvent::MouseMove, QPointF(p0), QPointF(List.viewport()->mapToGlobal(p0)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(List.viewport(), &move0);
    EXPECT_EQ(List.Hint(), QStringLiteral("c.jpg"));
}
