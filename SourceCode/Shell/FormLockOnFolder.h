#pragma once
// "Lock on folder": the dialog that picks the folder the playlist grid's
// folder lock keeps the playlist in step with, and starts or stops the lock.
// The playlist window's "Lock on folder" action opens it through ShowEditor;
// it frees itself when it closes. The recent folders (12 at most, the last
// started first) are kept in "Recent locked folders.txt" in the folder given
// to ShowEditor. Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

#include "VmPlayList.h"

#include <QPointer>

class QMenu;
class QPushButton;
class QToolButton;
class TBrixGroupBox;
class TInternetLabel;
class TMostRecentFiles;
class TquillPathEdit;

class TfrmLockOnFolder : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmLockOnFolder(QWidget* Owner = nullptr);
    ~TfrmLockOnFolder() override;

    // Refuses while the application initializes; asserts a playlist. Shows
    // the dialog (modal, returns at once) and gives it back.
    static TfrmLockOnFolder* ShowEditor(TPlayList* aPlaylist, const QString& InternalPath);

    // The buttons' work.
    void btnStartClick();
    void btnStopClick();
    void btnOKClick();
    void btnRecentClick();

    TBrixGroupBox* Container = nullptr;
    TquillPathEdit* edtTrackPath = nullptr;
    QToolButton* btnRecent = nullptr;
    QMenu* menRecentLocked = nullptr;
    TInternetLabel* lblHowTo = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnStart = nullptr;
    TMostRecentFiles* MRUFolders = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void FormDestroy() override;

private:
    void MruClick(QObject* Sender, const QString& Folder);

    QPointer<TPlayList> FPlaylist;
};

// The address of the article on watching several folders.
inline const char* const LockOnFolderArticle = "https://www.velorawallpaper.com/help/lock-on-folder";
