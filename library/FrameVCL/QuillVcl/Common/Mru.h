#pragma once
// TMostRecentFiles: a list of recently used files or folders, shown as
// numbered entries inside a menu. A click moves the chosen entry to the top;
// an entry whose file or folder has gone is dropped. The list is kept in the
// registry store (RegPath) or in an INI file (section "MRU List", keys 1, 2,
// ...). The main window keeps the recent playlists in one, the folder-lock
// window the recent folders.
//
// Entries are compared as Linux compares paths: case-sensitively. The menu
// entries this object creates carry the tag $0BAD1DEA; nothing else in the
// owner menu is touched. Main thread only.

#include "Vcl/Classes.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;

using TMRUMenuEvent = std::function<void(QObject* Sender, const QString& Filename)>;

class TMostRecentFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int MenuTag = 0x0BAD1DEA;

    explicit TMostRecentFiles(QObject* AOwner = nullptr);
    // Stores the list (registry when RegPath is set, else the INI file).
    ~TMostRecentFiles() override;

    // False (and nothing else) without an owner menu or when sPath is the
    // first entry already. Otherwise sPath goes to the top (an equal entry
    // further down is removed), the list is cut to MaxFiles and the menu is
    // rebuilt. Not stored here.
    bool AddItem(const QString& sPath);
    // Empties the list and fires OnChange; the menu is left as it is.
    void Clear();
    // Removes the entries that name neither an existing file nor folder.
    void ClearDeadPath();

    int MaxFiles() const { return fMaxFiles; }
    // Below 1 gives 1, above 60 gives 8; rebuilds the menu.
    void SetMaxFiles(int Value);
    bool ShowFullPath() const { return fShowFullPath; }
    void SetShowFullPath(bool Value);
    QMenu* OwnerMenuItem() const { return fOwnerMenuItem; }
    void SetOwnerMenuItem(QMenu* Value);
    int MenuPosition() const { return fMenuPosition; }
    void SetMenuPosition(int Value) { fMenuPosition = Value; }
    QString IniFile() const { return fIniFilename; }
    // Loads the list from the file (unless a registry path is set). A bare
    // name lies in the application-data folder.
    void SetIniFile(const QString& Value);
    QString RegPath() const { return FRegPath; }
    // Loads the list from the registry key (from the INI file when empty).
    void SetRegPath(const QString& Value);
    // The file IniFile stands for; empty when IniFile is empty.
    QString IniPath() const;

    // While loading (BeginLoading .. Loaded) setters neither load nor
    // rebuild; Loaded then loads the list.
    void BeginLoading() { FLoading = true; }
    void Loaded();
    // Reads or writes the list where it is kept.
    void LoadList();
    void StoreList();

    // Runs a click on one of this object's menu entries.
    void MenuItemClick(QAction* Item);
    // The entry actions of the menu (separators not included), top first.
    QList<QAction*> EntryActions() const;

    QStringList RecentFiles;

    TNotifyEvent OnChange;
    TMRUMenuEvent OnMenuClick;
    TMRUMenuEvent OnFileNotExist;

private:
    void LoadFromIni();
    void LoadFromRegistry();
    void SaveToIni();
    void SaveToRegistry();
    void RebuildMenu();
    QAction* NewTagged(QMenu* Menu);

    int fMaxFiles = 6;
    int fMenuPosition = 0;
    QPointer<QMenu> fOwnerMenuItem;
    QString fIniFilename;
    QString FRegPath;
    bool fShowFullPath = true;
    bool FLoading = false;
};
