/*
 * Builds the lock-on-folder dialog in code and drives a playlist's folder lock from it. ShowEditor
 * creates the form under the main window, binds it to the playlist through a QPointer, points the
 * recent-folders list at a file in the given folder and preloads the edit with the folder the lock
 * already monitors. Start saves the playlist when needed, locks it on the chosen folder and
 * records that folder; Stop ends the lock; OK only changes the monitored folder and closes. Enter
 * and Escape are caught by an event filter on the window and its children, and the recent list is
 * stored again when the form is destroyed.
 */
#include "FormLockOnFolder.h"

#include "InternetLabel.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Mru.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "VmPlayList.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Strips every trailing '/' but keeps a lone root slash: "/pics//" becomes "/pics", while "/"
// stays "/".
QString NoTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

}  // namespace

TfrmLockOnFolder::TfrmLockOnFolder(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmLockOnFolder"));
    setWindowTitle(QStringLiteral("Lock on folder"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    Container = new TBrixGroupBox(QStringLiteral("Lock on folder"), this);
    Container->setObjectName(QStringLiteral("Container"));
    layout->addWidget(Container);
    auto* inner = new QVBoxLayout(Container);

    auto* row = new QHBoxLayout;
    edtTrackPath = new TquillPathEdit(Container);
    edtTrackPath->setObjectName(QStringLiteral("edtTrackPath"));
    edtTrackPath->setTitle(QStringLiteral("Folder"));
    edtTrackPath->SetInputType(itFolder);
    edtTrackPath->SetShowCreateBtn(false);
    edtTrackPath->SetOpenDlgTitle(QStringLiteral("Select which folder you want to monitor for changes"));
    row->addWidget(edtTrackPath, 1);

    menRecentLocked = new QMenu(this);
    menRecentLocked->setObjectName(QStringLiteral("menRecentLocked"));
    btnRecent = new QToolButton(Container);
    btnRecent->setObjectName(QStringLiteral("btnRecent"));
    btnRecent->setText(QStringLiteral("Recent"));
    btnRecent->setMenu(menRecentLocked);
    // A click on the button body emits clicked (btnRecentClick pops the menu up at the cursor);
    // the arrow part opens the same menu directly.
    btnRecent->setPopupMode(QToolButton::MenuButtonPopup);
    row->addWidget(btnRecent, 0, Qt::AlignBottom);
    inner->addLayout(row);

    lblHowTo = new TInternetLabel(Container);
    lblHowTo->setObjectName(QStringLiteral("lblHowTo"));
    lblHowTo->setText(QStringLiteral("How to monitor multiple folders?"));
    inner->addWidget(lblHowTo);

    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Holds at most 12 folders and fills menRecentLocked; choosing one only fills the edit through
    // MruClick. Its file is set later, in ShowEditor.
    MRUFolders = new TMostRecentFiles(this);
    MRUFolders->SetMaxFiles(12);
    MRUFolders->SetOwnerMenuItem(menRecentLocked);
    MRUFolders->OnMenuClick = [this](QObject* Sender, const QString& Folder) { MruClick(Sender, Folder); };

    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btnRecent, &QToolButton::clicked, this, [this] { btnRecentClick(); });

    // The window sees key presses before its controls (Enter = OK, Escape).
    installEventFilter(this);
    // Only the children that exist at this point get the filter. menRecentLocked is one of them,
    // but eventFilter ignores its keys because it is a separate window.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // At least 520 pixels wide, with the height from the layout, and the size is fixed so the
    // dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(520, 0)));
}

TfrmLockOnFolder::~TfrmLockOnFolder()
{
    DoDestroy();
}

void TfrmLockOnFolder::FormDestroy()
{
    // The group goes back into the dialog before it is freed.
    if (Container && Container->parentWidget() != this) Container->setParent(this);
    // Writes the list to the file that ShowEditor set.
    if (MRUFolders) MRUFolders->StoreList();
}

TfrmLockOnFolder* TfrmLockOnFolder::ShowEditor(TPlayList* aPlaylist, const QString& InternalPath)
{
    TAppData::RaiseIfStillInitializing();
    Assert(aPlaylist != nullptr, QStringLiteral("Playlist is NIL"));
    auto* form = new TfrmLockOnFolder(ApplicationMainForm());
    form->LoadFormState();
    // Held as a QPointer, so if the playlist is destroyed while the dialog is open, the buttons
    // find null and do nothing.
    form->FPlaylist = aPlaylist;
    form->lblHowTo->SetLink(QString::fromLatin1(LockOnFolderArticle));
    QString folder = InternalPath;
    // Adds the separator when it is missing: "/home/u/data" gives "/home/u/data/Recent locked
    // folders.txt". An empty path leaves the bare file name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    form->MRUFolders->SetIniFile(folder + QStringLiteral("Recent locked folders.txt"));
    const QString current = aPlaylist->LockObj()->MonitoredFolder();
    if (!current.isEmpty()) form->edtTrackPath->SetPath(current);
    // The form frees itself when it closes, so the returned pointer is valid only while the dialog
    // is open.
    TAppData::ShowModal(form);
    return form;
}

void TfrmLockOnFolder::btnStartClick()
{
    // Nothing happens without a playlist or when the edit's check rejects the path.
    if (!FPlaylist || !edtTrackPath->PathIsValidMsg()) return;
    const QString folder = edtTrackPath->Path();
    // The current playlist is kept, as a playlist load keeps it.
    if (FPlaylist->AutoSave && !FPlaylist->FileName().isEmpty() && !FPlaylist->LockObj()->Active())
        FPlaylist->Save();
    // The playlist becomes the folder's pictures and follows it from now on.
    FPlaylist->LockOnFolder(NoTrailingSlash(folder));
    // A folder enters the recent list only when the lock really became active. The list is written
    // in either case.
    if (FPlaylist->LockObj()->Active()) MRUFolders->AddItem(folder);
    MRUFolders->StoreList();
}

void TfrmLockOnFolder::btnStopClick()
{
    if (!FPlaylist) return;
    FPlaylist->LockObj()->StopLockOnFolder();
}

void TfrmLockOnFolder::btnOKClick()
{
    // Another folder stops a running lock; nothing is started here.
    if (FPlaylist && !edtTrackPath->Path().trimmed().isEmpty())
        FPlaylist->LockObj()->SetMonitoredFolder(NoTrailingSlash(edtTrackPath->Path()));
    close();
}

void TfrmLockOnFolder::btnRecentClick()
{
    menRecentLocked->popup(QCursor::pos());
}

void TfrmLockOnFolder::MruClick(QObject*, const QString& Folder)
{
    edtTrackPath->SetPath(Folder);
}

bool TfrmLockOnFolder::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses from widgets of this window are handled, and only while the recent menu is
    // closed, so Enter and Escape still work inside the open menu.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this && !menRecentLocked->isVisible()) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return and keypad Enter both act as OK, which closes the dialog.
            btnOKClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return TQuillForm::eventFilter(Watched, Event);
}
