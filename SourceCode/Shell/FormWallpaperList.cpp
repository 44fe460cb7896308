/*
 * Builds a dialog that lists the ".txt" files of a folder and feeds a chosen one to the playlist.
 * Clicking a file or moving the selection shows its first non-blank line, less its first three
 * characters, as the description. A double click hands the file to the playlist's wallpaper list,
 * and the grid is told of the change only when that list grew. ShowFormModal creates the dialog
 * under the main form, centres it, shows it modal and returns at once; with caFree the dialog
 * frees itself on close. The playlist is held through a QPointer, so it reads as null once the
 * playlist is gone.
 */
#include "FormWallpaperList.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/FileListBox.h"
#include "VmPlayList.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// An empty Folder falls back to OnlineImagesFolder; a folder that does not exist leaves the list
// empty.
TfrmWallpaperList::TfrmWallpaperList(TPlayList* aPlaylist, QWidget* Owner, const QString& Folder)
    : TQuillForm(Owner, asNone), FPlaylist(aPlaylist)
{
    setObjectName(QStringLiteral("frmWallpaperList"));
    setWindowTitle(QStringLiteral("Import online wallpapers"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    resize(520, 420);

    auto* layout = new QVBoxLayout(this);
    auto* intro1 = new QLabel(QStringLiteral("Below you can find lists of online wallpapers."), this);
    intro1->setObjectName(QStringLiteral("lblIntro1"));
    auto* intro2 = new QLabel(
        QStringLiteral("Click a list to see its description. Double click to append its images to the CURRENT playlist."),
        this);
    intro2->setObjectName(QStringLiteral("lblIntro2"));
    intro2->setWordWrap(true);
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDescription->setMinimumHeight(40);
    FileList = new TQuillFileList(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->SetMask(QStringLiteral("*.txt"));
    FileList->setToolTip(QStringLiteral("Press the \"Delete\" key to delete the selected file from disk."));
    layout->addWidget(intro1);
    layout->addWidget(intro2);
    layout->addWidget(lblDescription);
    layout->addWidget(FileList, 1);

    auto* buttons = new QHBoxLayout;
    btnSubmit = new QPushButton(QStringLiteral("Submit your own"), this);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSubmit);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnSubmit, &QPushButton::clicked, this, [this] { btnSubmitClick(); });
    connect(FileList, &QListWidget::itemClicked, this, [this] { FileListClick(); });
    // Both signals refresh the description: itemClicked covers a click on the row already current,
    // and currentRowChanged covers keyboard moves.
    connect(FileList, &QListWidget::currentRowChanged, this, [this] { FileListClick(); });
    connect(FileList, &QListWidget::itemDoubleClicked, this, [this] { FileListDblClick(); });

    if (QWidget* main = ApplicationMainForm()) setFont(main->font());
    const QString folder = Folder.isEmpty() ? OnlineImagesFolder() : Folder;
    // The directory is set only after the check passes, so the list never points at a missing
    // folder.
    if (DirectoryExistMsg(folder)) FileList->SetDirectory(folder);
}

TfrmWallpaperList::~TfrmWallpaperList()
{
    DoDestroy();
}

TfrmWallpaperList* TfrmWallpaperList::ShowFormModal(TPlayList* aPlaylist)
{
    Assert(aPlaylist != nullptr, QStringLiteral("Playlist is NIL"));
    Assert(aPlaylist->Wallpapers() != nullptr, QStringLiteral("Wallpapers is NIL"));
    auto* form = new TfrmWallpaperList(aPlaylist, ApplicationMainForm());
    CenterFormOnMainFormMonitor(form);
    TAppData::ShowModal(form);
    return form;
}

void TfrmWallpaperList::FileListClick()
{
    const QString file = FileList->FileName();
    // Nothing is selected, or the file vanished after it was listed; a stale description must not
    // stay.
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        lblDescription->clear();
        return;
    }
    // The split accepts any line ending, so files saved with CRLF, LF or CR all give the same
    // lines.
    QStringList lines = StringFromFile(file).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    // Blank lines were removed, so the first line left is the description; mid(3) drops the "#*#"
    // mark, turning "#*#Nature" into "Nature".
    lblDescription->setText(lines.isEmpty() ? QString() : lines.first().mid(3));
}

void TfrmWallpaperList::FileListDblClick()
{
    Assert(FPlaylist != nullptr, QStringLiteral("Playlist is NIL"));
    const QString file = FileList->FileName();
    if (file.isEmpty()) return;
    // The file may have been deleted since it was listed; the refresh drops it from the list.
    if (!FileExistsMsg(file)) {
        // Deleted meanwhile: show what is there now.
        FileList->Update();
        lblDescription->clear();
        return;
    }
    TWallpaperListIO* list = FPlaylist->Wallpapers();
    // The number of appended items is measured by counting before and after; with 10 items before
    // and 14 after, added is 4.
    const int before = list->Count();
    list->BuildPredefinedPlaylist(file);
    const int added = list->Count() - before;
    // Nothing new arrived, so the grid is neither notified nor moved.
    if (added <= 0) {
        MessageInfo(QStringLiteral("This list holds no image addresses. Nothing was appended to your playlist."));
        return;
    }
    // The grid learns of the change first, so that selecting the last item lands on the newest
    // appended item.
    FPlaylist->ListChanged();
    FPlaylist->SelectLastItem();
    MessageInfo(QStringLiteral("The images have been appended to your playlist."));
}

void TfrmWallpaperList::btnSubmitClick()
{
    // The contact text comes from PresetListContact in the header.
    MessageInfo(QStringLiteral("You can build your own list of online images and submit it to us. Your name will appear "
                               "in the program so all users can see it.\n\n") +
                QString::fromLatin1(PresetListContact));
}
