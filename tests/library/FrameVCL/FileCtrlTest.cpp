/*
 * Exercises the file and folder list boxes against real temporary folders. TFileListBox lists
 * regular files filtered by semicolon-separated masks, turns an item index into a full path,
 * reacts to keys and deletes selected entries. TDirectoryListBox lists sub-folders below a parent
 * entry and opens one on Return. Each test creates its files and folders before it calls
 * SetDirectory.
 */
#include <gtest/gtest.h>

#include "Vcl/FileCtrl.h"
#include "support/EventLimit.h"
#include "support/SpecialEntries.h"
#include "support/TimeLimit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

namespace {
// Creates an empty file, or truncates an existing one, and the QFile destructor closes it.
// ASSERT_TRUE in this void helper only returns from the helper on failure, so the calling test
// keeps running.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}  // namespace

TEST(FileListBox, ListsFilesMatchingTheMasksWithoutRegardToCase)
{
    QTemporaryDir dir;
    // The dot-prefixed name and the folder named like a picture must both be left out, while noext
    // shows that the default mask also takes names without an extension.
    for (const char* n : {"b.JPG", "a.jpg", "c.png", "d.txt", ".hidden.jpg", "noext"}) Touch(dir.filePath(QLatin1String(n)));
    QDir(dir.path()).mkdir(QStringLiteral("sub.jpg"));
    TFileListBox box;
    box.SetDirectory(dir.path());
    QStringList all;
    for (int i = 0; i < box.Count(); ++i) all << box.Item(i);
    EXPECT_EQ(all, (QStringList{"a.jpg", "b.JPG", "c.png", "d.txt", "noext"}));

    // Two masks separated by a semicolon and a space. *.PNG still takes c.png and *.jpg takes
    // b.JPG, so matching ignores case.
    box.SetMask(QStringLiteral("*.jpg; *.PNG"));
    QStringList some;
    for (int i = 0; i < box.Count(); ++i) some << box.Item(i);
    EXPECT_EQ(some, (QStringList{"a.jpg", "b.JPG", "c.png"}));

    // Index 1 of the filtered list is b.JPG, and FileName joins it with the current folder; index
    // -1 clears the selection, so FileName becomes empty.
    box.SetItemIndex(1);
    EXPECT_EQ(box.FileName(), QDir(dir.path()).filePath(QStringLiteral("b.JPG")));
    box.SetItemIndex(-1);
    EXPECT_TRUE(box.FileName().isEmpty());

    // A folder that does not exist leaves the box empty rather than keeping the previous listing.
    box.SetDirectory(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(box.Count(), 0);
}

// Scalora's folder list: a FIFO, a link to it, a socket and a dangling link
// with a picture's name are neither opened (the FIFO would wait for a
// writer) nor listed; the regular picture is.
TEST(FileListBox, ListsOnlyRegularFilesBesideFifosSocketsAndLinks)
{
    const TimeLimit limit(kEventLimitMs);
    QTemporaryDir dir;
    Touch(dir.filePath(QStringLiteral("real.jpg")));
    SpecialEntries odd(dir.path(), QStringLiteral("jpg"));
    // Without the special entries the check below would prove nothing, so the test stops here.
    ASSERT_TRUE(odd.Made());
    TFileListBox box;
    // Both the catch-all mask and a picture mask are tried, so the special entries are left out by
    // their kind, not by their names; SetDirectory is repeated in each round before the mask is
    // set.
    for (const QString& mask : {QStringLiteral("*.*"), QStringLiteral("*.jpg")}) {
        box.SetDirectory(dir.path());
        box.SetMask(mask);
        QStringList all;
        for (int i = 0; i < box.Count(); ++i) all << box.Item(i);
        EXPECT_EQ(all, QStringList{QStringLiteral("real.jpg")}) << mask.toStdString();
    }
}

TEST(FileListBox, KeyboardSelectionRunsTheClickHandling)
{
    QTemporaryDir dir;
    for (const char* n : {"a", "b", "c"}) Touch(dir.filePath(QLatin1String(n)));
    TFileListBox box;
    box.SetDirectory(dir.path());
    box.SetItemIndex(0);
    QStringList changes;
    int clicks = 0;
    // The sender must be the box itself, and FileName already gives the new file, so the change is
    // raised after the index has moved.
    box.OnChange = [&](QObject* s) { EXPECT_EQ(s, &box); changes << static_cast<TFileListBox*>(s)->FileName(); };
    box.OnClick = [&](QObject*) { ++clicks; };
    // Down from index 0 moves to index 1 and must raise one change and one click, just as a mouse
    // click on the row would.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&box, &down);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(changes, QStringList{QDir(dir.path()).filePath(QStringLiteral("b"))});
    EXPECT_EQ(clicks, 1);
    // A key that does not move the selection is no click.
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&box, &x);
    EXPECT_EQ(clicks, 1);
}

TEST(FileListBox, DeleteSelectedRemovesOnlyTheSelectedEntries)
{
    QTemporaryDir single;
    for (const char* n : {"a", "b", "c"}) Touch(single.filePath(QLatin1String(n)));
    TFileListBox one;
    one.SetDirectory(single.path());
    // With single selection the item index alone marks what DeleteSelected removes, so b goes and
    // the list closes up to a and c.
    one.SetItemIndex(1);
    one.DeleteSelected();
    ASSERT_EQ(one.Count(), 2);
    EXPECT_EQ(one.Item(0), QStringLiteral("a"));
    EXPECT_EQ(one.Item(1), QStringLiteral("c"));

    QTemporaryDir dir;
    for (const char* n : {"a", "b", "c"}) Touch(dir.filePath(QLatin1String(n)));
    TFileListBox box;
    // MultiSelect is set before the folder is loaded, and items 0 and 2 are marked through
    // SetSelected rather than through the item index.
    box.SetMultiSelect(true);
    box.SetDirectory(dir.path());
    box.SetSelected(0, true);
    box.SetSelected(2, true);
    box.DeleteSelected();
    ASSERT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Item(0), QStringLiteral("b"));
    // The file a is still on disk after its entry was deleted.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a"))));
}

TEST(DirectoryListBox, ShowsSubFoldersAndOpensThem)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("B/inner"));
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    Touch(dir.filePath(QStringLiteral("file")));
    TDirectoryListBox box;
    int changes = 0;
    box.OnChange = [&](QObject*) { ++changes; };
    box.SetDirectory(dir.path());
    // The trailing slash names the same folder, so this call raises no change and the count stays
    // at 1.
    box.SetDirectory(dir.path() + QStringLiteral("/"));
    EXPECT_EQ(changes, 1);
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.item(i)->text();
    // '..' comes first, then the sub-folders a and B; the plain file is left out, and inner is not
    // shown at this level.
    EXPECT_EQ(items, (QStringList{"..", "a", "B"}));
    // Row 2 is B, and Return opens it, which sets Directory to B's path and raises a second
    // change.
    box.setCurrentRow(2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(box.Directory(), QDir(dir.path()).filePath(QStringLiteral("B")));
    EXPECT_EQ(changes, 2);
}
