/*
 * Keeps a list of recent paths in RecentFiles and shows it as numbered, tagged actions inside an
 * owner menu. Changes to the list or to the display options go through RebuildMenu. RebuildMenu
 * removes only the actions carrying MenuTag, inserts new ones at MenuPosition with separators as
 * needed, then fires OnChange. The list is loaded from and saved to the registry store when
 * RegPath is set, otherwise to the INI file; BeginLoading defers loading until Loaded. A click is
 * mapped back to a list index by the action's position among the tagged actions.
 */
#include "QuillVcl/Common/Mru.h"

#include "Platform/Registry.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Common/Dialogs.h"
#include "Vcl/Forms.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString MruSection = QStringLiteral("MRU List");

bool IsOurs(const QAction* A)
{
    // Actions created here are recognised by their component tag, so other actions in the menu are
    // never removed.
    return ComponentTag(A) == TMostRecentFiles::MenuTag;
}

// A file or a folder, links followed.
bool PathExists(const QString& Path)
{
    // An empty path counts as missing without asking the file system.
    return !Path.isEmpty() && QFileInfo::exists(Path);
}

QString EntryCaption(int Number, const QString& Path, bool FullPath)
{
    QString shown = FullPath ? Path : QFileInfo(Path).fileName();
    // With full path off, "/home/a/music/" has an empty fileName; the next line then shows
    // "music", the name of the path without its slash.
    if (shown.isEmpty()) shown = Path;  // a folder given with a trailing "/"
    if (!FullPath && Path.endsWith(QLatin1Char('/'))) shown = QFileInfo(Path.chopped(1)).fileName();
    // A "&" in a Linux path is a character, not a mnemonic.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Number 3 with "R&B.m3u" gives "&3  R&&B.m3u": the digit is the mnemonic and the ampersand
    // shows literally.
    return QStringLiteral("&%1  %2").arg(Number).arg(shown);
}

}  // namespace

TMostRecentFiles::TMostRecentFiles(QObject* AOwner)
    : QObject(AOwner)
{
}

TMostRecentFiles::~TMostRecentFiles()
{
    // Errors are logged rather than thrown out of the destructor, and only when AppData exists.
    try {
        StoreList();
    } catch (const std::exception& e) {
        if (AppData) AppData->LogError(QStringLiteral("Cannot save the recent files: ") + QString::fromUtf8(e.what()));
    }
}

bool TMostRecentFiles::AddItem(const QString& sPath)
{
    if (!fOwnerMenuItem) return false;
    // An entry already on top returns false with no rebuild and no OnChange.
    if (!RecentFiles.isEmpty() && RecentFiles.first() == sPath) return false;
    // Example: [a, b, c] with MaxFiles 3; adding c gives [c, a, b], then adding d gives [d, c, a].
    RecentFiles.removeAll(sPath);
    RecentFiles.prepend(sPath);
    while (RecentFiles.size() > fMaxFiles)
        RecentFiles.removeLast();
    RebuildMenu();
    return true;
}

void TMostRecentFiles::Clear()
{
    RecentFiles.clear();
    if (OnChange) OnChange(this);
}

void TMostRecentFiles::ClearDeadPath()
{
    // Walks backwards, so a removal does not shift the indexes still to visit.
    for (int i = RecentFiles.size() - 1; i >= 0; --i)
        if (!PathExists(RecentFiles[i])) RecentFiles.removeAt(i);
}

void TMostRecentFiles::SetMaxFiles(int Value)
{
    if (Value == fMaxFiles) return;
    if (Value < 1)
        Value = 1;
    else if (Value > 60)
        Value = 8;
    fMaxFiles = Value;
    RebuildMenu();
}

void TMostRecentFiles::SetShowFullPath(bool Value)
{
    if (Value == fShowFullPath) return;
    fShowFullPath = Value;
    RebuildMenu();
}

void TMostRecentFiles::SetOwnerMenuItem(QMenu* Value)
{
    fOwnerMenuItem = Value;
    if (!FLoading) RebuildMenu();
}

void TMostRecentFiles::SetIniFile(const QString& Value)
{
    fIniFilename = Value;
    // The INI file is read only when no registry path is set and loading is not deferred.
    if (!FLoading && FRegPath.isEmpty()) LoadFromIni();
}

void TMostRecentFiles::SetRegPath(const QString& Value)
{
    FRegPath = Value;
    if (!FLoading) LoadList();
}

QString TMostRecentFiles::IniPath() const
{
    if (fIniFilename.isEmpty()) return QString();
    // A name containing a slash is used as given.
    if (fIniFilename.contains(QLatin1Char('/'))) return fIniFilename;
    // The program folder may be read-only: bare names live with the user's data.
    return TAppDataCore::AppDataFolder(true) + fIniFilename;
}

void TMostRecentFiles::Loaded()
{
    FLoading = false;
    LoadList();
}

void TMostRecentFiles::LoadList()
{
    if (!FRegPath.isEmpty())
        LoadFromRegistry();
    else
        LoadFromIni();
}

void TMostRecentFiles::StoreList()
{
    if (!FRegPath.isEmpty())
        SaveToRegistry();
    else
        SaveToIni();
}

void TMostRecentFiles::LoadFromRegistry()
{
    RecentFiles.clear();
    for (int i = 1; i <= fMaxFiles; ++i) {
        const auto v = RegStore::ReadString(FRegPath, QStringLiteral("MRU%1").arg(i));
        // An empty value marks a free position, as the INI form does.
        if (!v || v->isEmpty()) break;
        RecentFiles.append(*v);
    }
    RebuildMenu();
}

void TMostRecentFiles::LoadFromIni()
{
    RecentFiles.clear();
    const QString path = IniPath();
    if (path.isEmpty()) return;
    // A missing file leaves the list empty, but the menu is still rebuilt.
    if (QFileInfo::exists(path)) {
        TMemIniFile ini(path);
        for (int i = 1; i <= fMaxFiles; ++i) {
            const QString v = ini.ReadString(MruSection, QString::number(i), QString());
            if (v.isEmpty()) break;
            RecentFiles.append(v);
        }
    }
    RebuildMenu();
}

void TMostRecentFiles::SaveToRegistry()
{
    for (int i = 1; i <= fMaxFiles; ++i)
        if (!RegStore::WriteString(FRegPath, QStringLiteral("MRU%1").arg(i), RecentFiles.value(i - 1))) return;
}

void TMostRecentFiles::SaveToIni()
{
    const QString path = IniPath();
    if (path.isEmpty()) return;
    TMemIniFile ini(path);
    // Unused positions get empty values, so older entries up to MaxFiles are overwritten.
    for (int i = 1; i <= fMaxFiles; ++i)
        ini.WriteString(MruSection, QString::number(i), RecentFiles.value(i - 1));
    ini.UpdateFile();
}

QAction* TMostRecentFiles::NewTagged(QMenu* Menu)
{
    auto* a = new QAction(Menu);
    SetComponentTag(a, MenuTag);
    return a;
}

void TMostRecentFiles::RebuildMenu()
{
    QMenu* menu = fOwnerMenuItem;
    if (!menu) return;
    // A copy is walked in reverse while the menu changes.
    const QList<QAction*> old = menu->actions();
    for (int i = old.size() - 1; i >= 0; --i)
        if (IsOurs(old[i])) {
            menu->removeAction(old[i]);
            // deleteLater, because MenuItemClick rebuilds the menu while the clicked action's
            // triggered handler is still running.
            old[i]->deleteLater();  // may be the entry whose click runs now
        }
    if (!RecentFiles.isEmpty()) {
        // The position is clamped after the old actions are removed, so a large MenuPosition
        // appends at the end.
        int pos = qMin(fMenuPosition, int(menu->actions().size()));
        // Null at the end; insertAction with a null before appends.
        auto before = [menu](int p) { return p < menu->actions().size() ? menu->actions().at(p) : nullptr; };
        // A separator goes before the entries unless they open the menu or already follow one.
        if (pos > 0 && !menu->actions().at(pos - 1)->isSeparator()) {
            QAction* sep = NewTagged(menu);
            sep->setSeparator(true);
            menu->insertAction(before(pos), sep);
            ++pos;
        }
        for (int i = 0; i < RecentFiles.size(); ++i) {
            QAction* a = NewTagged(menu);
            a->setText(EntryCaption(i + 1, RecentFiles[i], fShowFullPath));
            a->setData(RecentFiles[i]);
            // The lambda captures the action, and this is the context object, so the connection
            // ends when the list object is destroyed.
            connect(a, &QAction::triggered, this, [this, a] { MenuItemClick(a); });
            menu->insertAction(before(pos), a);
            ++pos;
        }
        // A closing separator is added only when a non-separator action follows.
        if (QAction* next = before(pos); next && !next->isSeparator()) {
            QAction* sep = NewTagged(menu);
            sep->setSeparator(true);
            menu->insertAction(next, sep);
        }
    }
    // Reached only with an owner menu, since a missing menu returns earlier.
    if (OnChange) OnChange(this);
}

QList<QAction*> TMostRecentFiles::EntryActions() const
{
    QList<QAction*> r;
    if (fOwnerMenuItem)
        for (QAction* a : fOwnerMenuItem->actions())
            if (IsOurs(a) && !a->isSeparator()) r.append(a);
    return r;
}

void TMostRecentFiles::MenuItemClick(QAction* Item)
{
    if (!OnMenuClick || !Item || !fOwnerMenuItem) return;
    const QList<QAction*> all = fOwnerMenuItem->actions();
    const int at = all.indexOf(Item);
    if (at < 0) return;
    int first = -1;
    for (int i = 0; i < all.size() && first < 0; ++i)
        if (IsOurs(all[i])) first = i;
    if (first < 0) return;
    // Example: menu [Open, sep*, e1*, e2*]; e2 is at 3 and the first tagged action at 1, so 2,
    // minus 1 for the leading separator, gives list index 1.
    int index = at - first;
    if (all[first]->isSeparator()) --index;
    if (index < 0 || index >= RecentFiles.size()) return;

    const QString path = RecentFiles[index];
    if (PathExists(path)) {
        if (index > 0) {
            // The rebuild schedules Item for deletion, but deletion is deferred, so Item is still
            // valid for OnMenuClick.
            RecentFiles.move(index, 0);
            RebuildMenu();
        }
        OnMenuClick(Item, path);
        return;
    }
    if (OnFileNotExist)
        OnFileNotExist(Item, path);
    else
        MessageInfo(QStringLiteral("The file/folder \"") + path + QStringLiteral("\"\nno longer exists."));
    // The missing entry is removed after the handler or message runs, and the menu rebuilt.
    RecentFiles.removeAt(index);
    RebuildMenu();
}
