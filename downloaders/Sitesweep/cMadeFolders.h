#pragma once
// The folders a Sitesweep project's downloads made, each known by what it
// is (RMadeFolder: its absolute path, device, inode and birth time), so a
// project moved, copied or edited by hand names no folder it did not make.
//
// TMadeFolders holds a project's, in the order made and each once (a hash
// set: adding and loading take linear time); the project file keeps them as
// texts. Main thread.
//
// The journal ("Made folders.txt" in the program's data folder) has a line
// per folder made, under the key of its project (its SecretsId), written the
// moment the folder is made and before anything is written into it, so a
// run killed before its project is saved still names it. Saving a project
// forgets its lines. Any thread: an append and a rewrite hold the file's
// lock.

#include "Platform/PartFiles.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class TMadeFolders {
public:
    // False when it is there already.
    bool Add(const RMadeFolder& Folder);
    bool Contains(const RMadeFolder& Folder) const { return FSet.contains(Folder); }
    void Clear();
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    const QList<RMadeFolder>& Items() const { return FItems; }
    QStringList Texts() const;
    // Adds the records among Texts; any other text (an older project's
    // relative path, a damaged or hand-made line) is left out.
    void AddTexts(const QStringList& Texts);

private:
    QList<RMadeFolder> FItems;
    QSet<RMadeFolder> FSet;
};

// A record as one line of text: its path percent-encoded ("/" kept), its
// device, inode and birth time, tab-separated. Back from text only in that
// exact form, with a clean absolute path; anything else gives an empty Path.
QString MadeFolderText(const RMadeFolder& Folder);
RMadeFolder MadeFolderFromText(QStringView Text);

// Appends Folder to the journal under Project's key.
void NoteMadeFolder(const QString& Journal, const QString& Project, const RMadeFolder& Folder);
// The folders the journal names for Project; every project's when Project
// is empty.
QList<RMadeFolder> JournalMadeFolders(const QString& Journal, const QString& Project);
// Drops Project's lines of the folders in Saved, and lines that are not
// records; the journal is replaced by its new text (renamed into place).
void ForgetMadeFolders(const QString& Journal, const QString& Project, const TMadeFolders& Saved);
