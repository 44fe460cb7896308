/*
 * Completes absolute paths in place. After each key that changed the text, Complete lists the
 * typed folder by name and takes the first entry that begins with the typed tail and whose
 * EntryAttributes bits meet the CompleteOnly mask. It puts that entry after the caret, selected.
 * Enter first turns a folder or file path into its folder with a trailing slash, then the key goes
 * on to QLineEdit.
 */
#include "PathEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

TPathEdit::TPathEdit(QWidget* Owner) : QLineEdit(Owner) {}

// Folders and regular files get distinct type bits. A missing path gets no type bit, but
// isWritable is false for it, so it still carries peaReadOnly.
int TPathEdit::EntryAttributes(const QString& Path)
{
    const QFileInfo fi(Path);
    int a = 0;
    if (fi.isDir()) a |= peaDirectory;
    else if (fi.isFile()) a |= peaArchive;
    if (fi.fileName().startsWith(QLatin1Char('.'))) a |= peaHidden;
    if (!fi.isWritable()) a |= peaReadOnly;
    return a;
}

void TPathEdit::EnterPressed()
{
    const QFileInfo fi(text());
    // Example: "/home/a/pic.jpg" becomes "/home/a/", and a folder only gains the slash. Text that
    // names nothing stays as typed.
    if (!text().isEmpty() && fi.isDir()) {
        if (!text().endsWith(QLatin1Char('/'))) setText(text() + QLatin1Char('/'));
    } else if (!text().isEmpty() && fi.isFile()) {
        QString dir = fi.absolutePath();
        if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        setText(dir);
    }
    deselect();
    setCursorPosition(int(text().size()));
}

void TPathEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) EnterPressed();
    FLastKey = e->key();
    const QString before = text();
    QLineEdit::keyPressEvent(e);
    // Only a keystroke that changed the text completes, so caret moves and selection keys never
    // do.
    if (text() != before) Complete();
}

void TPathEdit::Complete()
{
    // Backspace and Delete are left alone so that erasing the completed part does not bring it
    // straight back.
    if (!FAutoComplete || FLastKey == Qt::Key_Backspace || FLastKey == Qt::Key_Delete) return;
    // What the user typed: the text up to the caret when the rest is selected.
    QString work = text();
    if (hasSelectedText() && selectionStart() + selectedText().size() == work.size())
        work.truncate(selectionStart());
    // Only absolute paths with a name after the last slash complete; "/usr/" or a relative "docs"
    // stay as typed.
    if (work.isEmpty() || !work.startsWith(QLatin1Char('/')) || work.endsWith(QLatin1Char('/'))) return;
    const qsizetype slash = work.lastIndexOf(QLatin1Char('/'));
    const QString folder = work.left(slash + 1);
    const QString typed = work.mid(slash + 1);
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(typed)) continue;
        if (!(EntryAttributes(folder + name) & FCompleteOnly)) continue;
        // Example: work "/usr/li" and entry "lib" give "/usr/lib" with the selection starting at 7
        // and one character long, so typing on replaces "b".
        const int l = int(work.size());
        setText(folder + name);
        setSelection(l, int(text().size()) - l);
        return;
    }
}
