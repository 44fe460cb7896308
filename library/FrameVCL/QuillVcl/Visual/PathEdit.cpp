/*
 * A group box with a path line edit, a browse action inside it and Create, Explore and Apply
 * buttons, working on either a folder or a file. Every text change flows through EditChanged. It
 * recolours the edit and enables Create when PathHasValidChars passes and Apply when PathIsValid
 * passes. It then moves an attached directory list box without firing its OnChange, raises
 * OnPathChanged, and points an attached file list at the folder or at the documents folder. While
 * FLoading is set, SetEditText blocks the edit's signals and UpdateColor and EditChanged return at
 * once. Paths in Windows syntax follow Windows length and delimiter rules; every other path
 * follows Linux rules.
 */
#include "QuillVcl/Visual/PathEdit.h"

#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/IO.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/Volume.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include <climits>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString kAllFiles = QStringLiteral("All files (*.*)|*.*");
// Windows length limit used by PathTooLong; it includes the trailing delimiter that a folder path
// gets.
constexpr int kMaxWinDirPath = 248;
constexpr TColor kValidColor = 0xCCFFCC;
constexpr TColor kInvalidColor = 0xD0D0FF;

// Paths written in Windows syntax (drive colon, UNC or long-path prefix)
// keep the Windows rules; everything else is a Linux path.
bool IsWindowsSyntax(const QString& path)
{
    // True for a letter followed by a colon, as in "C:", or a leading double backslash, which also
    // covers long-path prefixes; "/home" is false.
    return (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')) ||
           path.startsWith(QLatin1String("\\\\"));
}

bool PathTooLong(const QString& path)
{
    if (IsWindowsSyntax(path)) {
        const bool delim = path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'));
        // A delimiter still to be appended counts as one character, so a 248-character path
        // without one is too long (249) while the same path ending in a backslash passes.
        return path.size() + (delim ? 0 : 1) > kMaxWinDirPath;
    }
    // The byte length after file-name encoding is what the system limits, not the QString length;
    // empty segments from a leading or trailing slash have size 0 and never fail the NAME_MAX
    // test.
    const QByteArray bytes = QFile::encodeName(EnsureTrailingDelimiter(path));
    if (bytes.size() >= PATH_MAX) return true;  // PATH_MAX counts the terminating zero
    for (const QByteArray& part : bytes.split('/'))
        if (part.size() > NAME_MAX) return true;
    return false;
}

// The name part of a path in either syntax.
QString NamePart(const QString& path)
{
    // Without any separator cut stays -1 and the whole path is the name; in Linux syntax a
    // backslash is part of the name, so "/tmp/a\b" gives "a\b".
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (IsWindowsSyntax(path)) cut = std::max<qsizetype>(cut, path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// The deepest existing folder on the way to Path: the volume that will hold it.
QString VolumeRoot(const QString& path)
{
    // Climbs with QFileInfo::path until an existing folder is found; if the parent stops changing
    // (the root) the loop ends and that path is returned even if it is not a folder.
    QString p = QFileInfo(path).absoluteFilePath();
    while (!p.isEmpty() && !QFileInfo(p).isDir()) {
        const QString up = QFileInfo(p).path();
        if (up == p) break;
        p = up;
    }
    return p;
}

}  // namespace

TquillPathEdit::TquillPathEdit(QWidget* aOwner) : QGroupBox(aOwner)
{
    resize(350, 41);
    setTitle(QStringLiteral("Folder"));

    imgFolder = style()->standardIcon(QStyle::SP_DirIcon);
    imgFolderOpen = style()->standardIcon(QStyle::SP_DirOpenIcon);
    QIcon browseIcon = imgFolder;
    // Adds the open-folder pixmaps as the Active mode, so the browse icon shows an open folder
    // while hovered.
    for (const QSize& s : imgFolderOpen.availableSizes()) browseIcon.addPixmap(imgFolderOpen.pixmap(s), QIcon::Active);

    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("PathEdit"));
    actBrowse = edtPath->addAction(browseIcon, QLineEdit::TrailingPosition);
    connect(actBrowse, &QAction::triggered, this, [this] { BrowseClick(); });

    auto makeButton = [this](const char* name, const QString& caption, const QString& hint, int width) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setFixedWidth(width);
        return b;
    };
    btnApply = makeButton("ButtonApply", QStringLiteral("Apply"), QStringLiteral("Apply changes"), 48);
    // Apply stays hidden and disabled until EditChanged applies FShowApply and the validity
    // result.
    btnApply->setVisible(false);
    btnApply->setEnabled(false);
    btnExplore = makeButton("ButtonExplore", QStringLiteral("^"), QStringLiteral("Show this file/folder in the file manager"), 28);
    btnCreate = makeButton("ButtonCreate", QStringLiteral("Create"), QStringLiteral("Create folder"), 48);
    btnCreate->setVisible(FShowCreate);
    btnCreate->setEnabled(false);
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(btnExplore, &QPushButton::clicked, this, [this] { ExploreClick(); });
    connect(btnCreate, &QPushButton::clicked, this, [this] { CreateClick(); });

    // Right-aligned buttons: Apply outermost, then Explore, then Create; the
    // edit line fills the rest.
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->addWidget(edtPath, 1);
    row->addWidget(btnCreate);
    row->addWidget(btnExplore);
    row->addWidget(btnApply);

    connect(edtPath, &QLineEdit::textChanged, this, [this] { EditChanged(); });
    // The filter lets eventFilter handle Enter, Alt+Up and clicks in the edit.
    edtPath->installEventFilter(this);
    CreateWnd();
}

void TquillPathEdit::CreateWnd()
{
    // Tab order, font and margins are set only once; the tab order (edit, Apply, Explore, Create)
    // differs from the left-to-right layout order.
    if (!Initialized) {
        Initialized = true;
        setTabOrder(edtPath, btnApply);
        setTabOrder(btnApply, btnExplore);
        setTabOrder(btnExplore, btnCreate);
        edtPath->setFont(font());
        if (layout()) layout()->setContentsMargins(3, 2, 1, 1);
    }
    UpdateCaptions();
}

void TquillPathEdit::showEvent(QShowEvent* e)
{
    QGroupBox::showEvent(e);
    // Recolours on show because the folder or file may have appeared or vanished since the last
    // edit.
    UpdateColor();
}

void TquillPathEdit::UpdateCaptions()
{
    const bool folder = FInputType == itFolder;
    actBrowse->setToolTip(folder ? QStringLiteral("Browse for a folder") : QStringLiteral("Browse for a file"));
    btnExplore->setToolTip(folder ? QStringLiteral("Show this folder in the file manager")
                                  : QStringLiteral("Show this file in the file manager"));
    // Only a title still at one of the two defaults follows the input type, so a custom title is
    // kept.
    if (title() == QLatin1String("Folder") || title() == QLatin1String("File"))
        setTitle(folder ? QStringLiteral("Folder") : QStringLiteral("File"));
    UpdateColor();
}

QString TquillPathEdit::Path() const
{
    const QString text = edtPath->text();
    // File paths and empty text come back raw and untrimmed; folder paths are trimmed and end in a
    // delimiter.
    if (FInputType != itFolder || text.isEmpty()) return text;
    const QString trimmed = text.trimmed();
    if (IsWindowsSyntax(trimmed) && trimmed.endsWith(QLatin1Char('\\'))) return trimmed;
    return EnsureTrailingDelimiter(trimmed);
}

void TquillPathEdit::SetEditText(const QString& text)
{
    // With signals blocked, textChanged does not fire, so EditChanged, the list boxes and
    // OnPathChanged are not reached while loading.
    if (FLoading) {
        const QSignalBlocker block(edtPath);
        edtPath->setText(text);
    } else {
        edtPath->setText(text);
    }
}

void TquillPathEdit::SetPath(const QString& value)
{
    // A backslash counts as a delimiter only in Windows syntax, so "/tmp/a\" still gets a
    // delimiter appended in folder mode.
    const bool delimited = value.endsWith(QLatin1Char('/')) || (IsWindowsSyntax(value) && value.endsWith(QLatin1Char('\\')));
    SetEditText(FInputType == itFolder && !delimited ? EnsureTrailingDelimiter(value) : value);
}

void TquillPathEdit::SetFileListBox(TFileListBox* list)
{
    FFileList = list;
}

void TquillPathEdit::SetDirectory(TDirectoryListBox* list)
{
    FDirListBox = list;
}

bool TquillPathEdit::FileFilterStored() const
{
    return FFileFilter != kAllFiles;
}

bool TquillPathEdit::IsReadOnly() const
{
    return edtPath->isReadOnly();
}

void TquillPathEdit::SetIsReadOnly(bool on)
{
    edtPath->setReadOnly(on);
}

void TquillPathEdit::SetInputType(TInputType type)
{
    FInputType = type;
    UpdateCaptions();
}

void TquillPathEdit::SetShowCreateBtn(bool on)
{
    FShowCreate = on;
    btnCreate->setVisible(on);
}

void TquillPathEdit::SetShowOpenSrc(bool on)
{
    FOpenSrc = on;
    btnExplore->setVisible(on);
}

void TquillPathEdit::SetShowApplyBtn(bool on)
{
    FShowApply = on;
    btnApply->setVisible(on);
}

void TquillPathEdit::SetEnabled(bool on)
{
    // Turning off disables Create and Apply directly; turning on lets EditChanged recompute them,
    // which also raises OnPathChanged again.
    setEnabled(on);
    edtPath->setEnabled(on);
    btnExplore->setEnabled(on);
    if (on) {
        EditChanged();
    } else {
        btnCreate->setEnabled(false);
        btnApply->setEnabled(false);
    }
}

bool TquillPathEdit::CanWriteTest(const QString& folder)
{
    // Writability is judged by whether a fixed-name file can be created exclusively in the folder.
    return ProbeCreateExclusive(EnsureTrailingDelimiter(folder) + QStringLiteral("~pathEdit_writetest.tmp"));
}

void TquillPathEdit::UpdateColor()
{
    // Empty text gets the application's default base colour; a file must exist as a file; a folder
    // must exist and, with FCheckCanWrite, pass the write probe.
    if (FLoading) return;
    const QString path = Path();
    QPalette pal = edtPath->palette();
    if (path.isEmpty()) {
        pal.setColor(QPalette::Base, QApplication::palette(edtPath).color(QPalette::Base));
    } else if (FInputType == itFile) {
        pal.setColor(QPalette::Base, ToQColor(QFileInfo(path).isFile() ? kValidColor : kInvalidColor));
    } else if (!DirectoryExistsStrict(path)) {
        pal.setColor(QPalette::Base, ToQColor(kInvalidColor));
    } else {
        const bool ok = !FCheckCanWrite || CanWriteTest(path);
        pal.setColor(QPalette::Base, ToQColor(ok ? kValidColor : kInvalidColor));
    }
    edtPath->setPalette(pal);
}

QString TquillPathEdit::PathHasValidChars() const
{
    const QString path = Path();
    // Returns an empty string when every check passes, otherwise the first problem found, in the
    // order length, colon, name characters, path characters, drive.
    if (path.isEmpty()) return QStringLiteral("The path is empty!");
    if (PathTooLong(path)) return QStringLiteral("Path is too long: ") + CRLF + path;
    if (FInputType == itFolder && !PathHasValidColon(path)) return QStringLiteral("The path has invalid characters!");
    if (FInputType == itFile) {
        const QString name = NamePart(path);
        // In Windows syntax the name part must pass the stricter file-name rules; in Linux syntax
        // the path-character rules are used.
        const bool nameOk = IsWindowsSyntax(path) ? HasValidFileNameChars(name) : HasValidPathChars(name);
        if (!nameOk) return QStringLiteral("The path has invalid characters!");
        if (!PathHasValidColon(path)) return QStringLiteral("The path has invalid characters!");
    }
    if (FInputType == itFolder) {
        if (!HasValidPathChars(path)) return QStringLiteral("Invalid characters in path!");
        // For Windows syntax the drive is the first three characters, as in "C:\" from "C:\data\";
        // otherwise it is the deepest existing folder above the path.
        const QString root = IsWindowsSyntax(path) ? path.left(3) : VolumeRoot(path);
        if (!DiskInDrive(root)) return QStringLiteral("Lock on folder failed. Disk not in drive!");
    }
    return QString();
}

QString TquillPathEdit::PathIsValid() const
{
    // Builds on PathHasValidChars and adds existence and, for folders only, the optional write
    // probe.
    const QString chars = PathHasValidChars();
    if (!chars.isEmpty()) return chars;
    const QString path = Path();
    if (FInputType == itFile) {
        if (!QFileInfo(path).isFile()) return QStringLiteral("File does not exist: ") + path;
        return QString();
    }
    if (!DirectoryExistsStrict(path)) return QStringLiteral("Folder does not exist: ") + path;
    if (FCheckCanWrite && !CanWriteTest(path)) return QStringLiteral("Cannot write to folder: ") + path;
    return QString();
}

bool TquillPathEdit::PathIsValidMsg() const
{
    const QString problem = PathIsValid();
    // A non-empty problem text is shown to the user and reported as false.
    if (problem.isEmpty()) return true;
    MessageError(problem);
    return false;
}

QStringList TquillPathEdit::GetFiles(const QString& FileType, bool ReturnFullPath, bool DigSubdirectories,
                                     const QStringList& ExcludeFolders) const
{
    // In folder mode the listed folder is Path(), trimmed and ending in a delimiter.
    return ListFilesOf(Path(), FileType, ReturnFullPath, DigSubdirectories, ExcludeFolders);
}

void TquillPathEdit::EditChanged()
{
    if (FLoading) return;
    UpdateColor();
    btnCreate->setEnabled(PathHasValidChars().isEmpty());
    // With FCheckCanWrite on, one edit can run the write probe up to three times: here, in
    // UpdateColor and for the file list.
    btnApply->setEnabled(PathIsValid().isEmpty());
    btnApply->setVisible(FShowApply);
    const QString path = Path();
    if (FDirListBox && DirectoryExistsStrict(path)) {
        // OnChange is moved out and restored around SetDirectory so the list box does not call
        // back into this control.
        TNotifyEvent saved = std::move(FDirListBox->OnChange);
        FDirListBox->OnChange = nullptr;
        FDirListBox->SetDirectory(path);
        FDirListBox->OnChange = std::move(saved);
    }
    if (OnPathChanged) OnPathChanged(this);
    if (FFileList && FInputType == itFolder)
        FFileList->SetDirectory(PathIsValid().isEmpty() ? Path() : GetMyDocumentsFolder());
}

void TquillPathEdit::BrowseClick()
{
    QString path = Path();
    bool chosen;
    if (FInputType == itFolder)
        chosen = PromptForFolder(path, FOpenDlgTitle,
                                 fdoPickFolders | fdoForceFileSystem | fdoPathMustExist | fdoDefaultNoMiniMode);
    else
        chosen = PromptToLoadFile(path, FFileFilter, FOpenDlgTitle);
    // Only a confirmed choice is applied; SetPath then reaches EditChanged through textChanged.
    if (chosen) SetPath(path);
}

void TquillPathEdit::CreateClick()
{
    // Invalid characters stop creation with a message and no OnCreateFolder event.
    const QString problem = PathHasValidChars();
    if (!problem.isEmpty()) {
        MessageError(problem);
        return;
    }
    if (FInputType == itFolder) {
        ForceDirectoriesMsg(Path());
    } else {
        try {
            StringToFile(Path(), QString(), false);  // append nothing: creates a missing file empty
        } catch (const Exception& e) {
            MessageError(e.Message());
        }
    }
    // Refreshes colour and buttons after creating; OnCreateFolder then fires in both modes, even
    // if creation reported an error.
    EditChanged();
    if (OnCreateFolder) OnCreateFolder(this);
}

void TquillPathEdit::ExploreClick()
{
    const QString path = Path();
    if (path.isEmpty()) {
        MessageError(QStringLiteral("No file/folder selected!"));
        return;
    }
    if (FInputType == itFile) {
        // A file is selected in the file manager only if it exists, while a folder path is opened
        // without an existence check.
        if (QFileInfo(path).isFile()) ExecuteExplorerSelect(path);
        else MessageError(QStringLiteral("File does not exist: ") + path);
    } else {
        ExecuteExplorer(path);
    }
}

void TquillPathEdit::ApplyClick()
{
    // Apply disables itself until a later EditChanged finds the path valid again.
    btnApply->setEnabled(false);
    if (OnApplyButton) OnApplyButton(btnApply);
}

void TquillPathEdit::Click()
{
    UpdateColor();
}

void TquillPathEdit::mousePressEvent(QMouseEvent* e)
{
    QGroupBox::mousePressEvent(e);
    // A click anywhere on the group box rechecks the path on disk.
    Click();
}

bool TquillPathEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtPath) {
        if (event->type() == QEvent::MouseButtonPress) {
            UpdateColor();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter runs Create only when its button is both shown and enabled, then raises
                // OnPressEnter; the key is consumed so the edit never sees it.
                if (!btnCreate->isHidden() && btnCreate->isEnabled()) CreateClick();
                if (OnPressEnter) OnPressEnter(this);
                return true;
            }
            // Dropping the keypad modifier lets Alt with the keypad Up arrow count too.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Up && mods == Qt::AltModifier && FInputType == itFolder) {
                QString current = Path();
                const bool win = IsWindowsSyntax(current);
                // One trailing delimiter is removed and the path cut after the last separator:
                // "/home/user/docs/" becomes "/home/user/"; "/" or "C:\" leave no parent, so
                // nothing changes.
                if (current.endsWith(QLatin1Char('/')) || (win && current.endsWith(QLatin1Char('\\')))) current.chop(1);
                qsizetype cut = current.lastIndexOf(QLatin1Char('/'));
                if (win) cut = std::max(cut, current.lastIndexOf(QLatin1Char('\\')));
                const QString parent = cut >= 0 ? current.left(cut + 1) : QString();
                if (!parent.isEmpty() && parent != Path()) SetPath(parent);
                // Alt+Up is consumed in folder mode even when there is no parent to move to.
                return true;
            }
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
