#pragma once
// "Import online wallpapers": lists the preset lists of online pictures that
// ship in the System folder's "Online images" folder (".txt", one address a
// line, "#*#" lines are comments, the first one the description) and appends
// the double-clicked list to the current playlist. The playlist window's
// "Add preselected wallpapers..." action opens it. Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

#include "VmPlayList.h"

#include <QPointer>

class QLabel;
class QPushButton;
class TQuillFileList;

class TfrmWallpaperList : public TQuillForm {
    Q_OBJECT
public:
    // Lists Folder (the "Online images" folder by default).
    explicit TfrmWallpaperList(TPlayList* aPlaylist, QWidget* Owner = nullptr, const QString& Folder = QString());
    ~TfrmWallpaperList() override;

    // Centred on the main window's monitor, modal, freed when it closes;
    // asserts the playlist grid and its list. Returns at once.
    static TfrmWallpaperList* ShowFormModal(TPlayList* aPlaylist);

    // Shows the description of the selected list.
    void FileListClick();
    // Appends the selected list's addresses to the playlist.
    void FileListDblClick();
    void btnSubmitClick();

    QLabel* lblDescription = nullptr;
    TQuillFileList* FileList = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSubmit = nullptr;

private:
    QPointer<TPlayList> FPlaylist;
};

// Where users send lists of their own.
inline const char* const PresetListContact = "lists@velorawallpaper.com";
