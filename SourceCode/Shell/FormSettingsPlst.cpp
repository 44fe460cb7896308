/*
 * Builds the "Playlist" page of the settings dialog (ignore list, file filter, general options,
 * thumbnails) and sends every control change straight to the playlist grid and its wallpaper list.
 * The constructor makes all controls inside Container and wires them to the handlers. Initialize
 * registers a factory that moves Container into the dialog's "tabPlaylist" tab, loads the saved
 * ignore list, and runs each handler once so the playlist takes the page's values. Every handler
 * returns early until FInitialized is set or while the playlist grid is absent. Before release,
 * FormPreRelease pulls Container back under the form so the controls go with it.
 */
#include "FormSettingsPlst.h"

#include "FormPlaylist.h"
#include "FormSettings.h"
#include "ShellSettings.h"
#include "ShellWindows.h"
#include "VmPlayList.h"
#include "Platform/CheckedSave.h"
#include "Platform/Errors.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/SpinEdit.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Set by the constructor; cleared by the Free entry before the form is freed, and by the
// destructor only if it still points at that form.
TfrmSettingsPlst* frmSettingsPlst = nullptr;

namespace {

// Smallest thumbnail side; the size fields' lower limit and the bound that ThumbSizeChanged
// enforces.
const int kMinThumb = 16;
const char* const kIgnoreListFile = "Ignore list.txt";

QCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Caption, bool Checked)
{
    auto* c = new TQuillCheckBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setText(Caption);
    c->setChecked(Checked);
    return c;
}

// A spin edit whose Qt range is its limits (typed values are clamped).
TBrixSpinEditSplit* NewSpin(QWidget* Parent, const char* Name, const QString& Front, const QString& End, int Value,
                            int Min, int Max, int Step = 1, bool Clamp = true)
{
    auto* s = new TBrixSpinEditSplit(Parent);
    s->setObjectName(QString::fromLatin1(Name));
    s->SetCaption1(Front);
    s->SetCaption2(End);
    s->Spin()->SetMinValue(Min);
    s->Spin()->SetMaxValue(Max);
    // With Clamp false the Qt range is not narrowed to Min..Max, so a typed value outside the
    // limits reaches the handlers instead of being clamped.
    if (Clamp) s->Spin()->setRange(Min, Max);
    s->Spin()->SetIncrement(Step);
    // The value is set after the limits and step, so with Clamp it lands inside Min..Max.
    s->SetValue(Value);
    return s;
}

TBrixGroupBox* NewGroup(QWidget* Parent, const QString& Caption)
{
    auto* g = new TBrixGroupBox(Parent);
    g->setTitle(Caption);
    return g;
}

}  // namespace

/* ------------------------------------------------------------- creation */

TfrmSettingsPlst::TfrmSettingsPlst(QWidget* Owner) : TQuillForm(Owner)
{
    setObjectName(QStringLiteral("frmSettingsPlst"));
    setWindowTitle(tr("Playlist settings"));
    frmSettingsPlst = this;
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    // Container holds every control; it is what moves into the settings tab, and the form's
    // margin-free layout takes it back later.
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    main->addWidget(Container);
    auto* grid = new QGridLayout(Container);

    // Ignore list.
    TBrixGroupBox* ignore = NewGroup(Container, tr("Ignore list"));
    auto* ig = new QVBoxLayout(ignore);
    mmoIgnoreFiles = new TQuillMemo(ignore);
    mmoIgnoreFiles->setObjectName(QStringLiteral("mmoIgnoreFiles"));
    // The default word stays only when Initialize finds no saved ignore list file.
    mmoIgnoreFiles->SetLines({QStringLiteral("PrivatePicture")});
    mmoIgnoreFiles->setToolTip(tr("Files and folders that hold one of these words (one a line, case ignored) are not added"));
    chkIgnoreFolder = NewCheck(ignore, "chkIgnoreFolder", tr("Ignore folders"), false);
    chkIgnoreFile = NewCheck(ignore, "chkIgnoreFile", tr("Ignore files"), false);
    btnApplyIgnore = new QPushButton(tr("Apply"), ignore);
    btnApplyIgnore->setObjectName(QStringLiteral("btnApplyIgnore"));
    ig->addWidget(mmoIgnoreFiles, 1);
    ig->addWidget(chkIgnoreFolder);
    ig->addWidget(chkIgnoreFile);
    ig->addWidget(btnApplyIgnore, 0, Qt::AlignLeft);
    grid->addWidget(ignore, 0, 0);

    // Filter.
    TBrixGroupBox* filter = NewGroup(Container, tr("Filter"));
    auto* fg = new QVBoxLayout(filter);
    fg->setAlignment(Qt::AlignTop);
    spnMinFileSize = NewSpin(filter, "spnMinFileSize", tr("Don't accept images smaller than"), tr("KB"), 15, 0, 100000, 2);
    spnMaxFileSize = NewSpin(filter, "spnMaxFileSize", tr("Don't accept images larger than"), tr("KB"), 50000, 1, 2097151, 500);
    spnMaxFileSize->Spin()->setFixedWidth(80);  // seven digits
    spnMaxFileSize->AutoWidth();
    chkRejInvalidFiles = NewCheck(filter, "chkRejInvalidFiles", tr("Reject invalid images"), false);
    chkDelInvalidFiles = NewCheck(filter, "chkDelInvalidFiles", tr("Also delete them from disk"), false);
    // Stays disabled until "Reject invalid images" is checked; FilterChanged keeps the two in
    // step.
    chkDelInvalidFiles->setEnabled(false);
    chkAutoCheckDupe = NewCheck(filter, "chkAutoCheckDupe", tr("Automatically remove duplicate files from playlist"), true);
    for (QWidget* w : std::initializer_list<QWidget*>{spnMinFileSize, spnMaxFileSize, chkRejInvalidFiles,
                                                      chkDelInvalidFiles, chkAutoCheckDupe})
        fg->addWidget(w);
    grid->addWidget(filter, 0, 1);

    // General.
    TBrixGroupBox* general = NewGroup(Container, tr("General"));
    auto* gg = new QVBoxLayout(general);
    gg->setAlignment(Qt::AlignTop);
    chkDeleteConfirm = NewCheck(general, "chkDeleteConfirm", tr("Show confirmation"), false);
    chkDelToRecycle = NewCheck(general, "chkDelToRecycle", tr("Delete files to Recycle Bin"), true);
    chkPlayJustOnce = NewCheck(general, "chkPlayJustOnce", tr("Play just once"), false);
    chkAutoSavePlst = NewCheck(general, "chkAutoSavePlst", tr("Automatically save the playlist"), true);
    chkacquireImgRes = NewCheck(general, "chkacquireImgRes", tr("Automatically acquire image resolution"), true);
    chkRangeSelect = NewCheck(general, "chkRangeSelect", tr("Allow multiple selection"), false);
    for (QWidget* w : std::initializer_list<QWidget*>{chkDeleteConfirm, chkDelToRecycle, chkPlayJustOnce,
                                                      chkAutoSavePlst, chkacquireImgRes, chkRangeSelect})
        gg->addWidget(w);
    grid->addWidget(general, 1, 0);

    // Thumbnail.
    TBrixGroupBox* thumbs = NewGroup(Container, tr("Thumbnail"));
    auto* tg = new QVBoxLayout(thumbs);
    tg->setAlignment(Qt::AlignTop);
    auto* size = new QHBoxLayout;
    // A typed size below the minimum reaches the handler, which refuses it.
    spnWidth = NewSpin(thumbs, "spnWidth", tr("Thumbnail size:"), tr("X"), 192, kMinThumb, 2000, 1, false);
    spnHeight = NewSpin(thumbs, "spnHeight", QString(), QString(), 128, kMinThumb, 2000, 1, false);
    // Judged when the editing ends (Enter, focus leaves, arrows), not at each key.
    for (TBrixSpinEditSplit* s : {spnWidth, spnHeight}) s->Spin()->setKeyboardTracking(false);
    size->addWidget(spnWidth);
    size->addWidget(spnHeight);
    size->addStretch();
    tg->addLayout(size);
    chkThumbPerRow = NewCheck(thumbs, "chkThumbPerRow", tr("Show one item per row"), false);
    chkShowThumbnails = NewCheck(thumbs, "chkShowThumbnails", tr("Show thumbnails"), true);
    auto* cache = new QHBoxLayout;
    spnThumbCache = NewSpin(thumbs, "spnThumbCache", tr("Thumb cache:"), QString(), 200, 0, 2000);
    spnThumbCache->setToolTip(tr("Number of thumbnails to keep in memory (0 = disabled)"));
    // Placeholder until CacheSizeChanged writes the real estimate after initialization.
    lblCacheMem = new QLabel(QStringLiteral("~17 MB"), thumbs);
    lblCacheMem->setObjectName(QStringLiteral("lblCacheMem"));
    cache->addWidget(spnThumbCache);
    cache->addWidget(lblCacheMem);
    cache->addStretch();
    tg->addWidget(chkThumbPerRow);
    tg->addWidget(chkShowThumbnails);
    tg->addLayout(cache);
    grid->addWidget(thumbs, 1, 1);

    // Wiring.
    connect(mmoIgnoreFiles, &QPlainTextEdit::textChanged, this, [this] { IgnoreListChanged(); });
    for (QCheckBox* c : {chkIgnoreFolder, chkIgnoreFile})
        connect(c, &QCheckBox::toggled, this, [this] { IgnoreListChanged(); });
    connect(btnApplyIgnore, &QPushButton::clicked, this, [this] { ApplyIgnoreList(); });
    // These spin edits report changes through their OnChange callback rather than a Qt signal.
    for (TBrixSpinEditSplit* s : {spnMinFileSize, spnMaxFileSize}) s->Spin()->OnChange = [this](QObject*) { FilterChanged(); };
    for (QCheckBox* c : {chkRejInvalidFiles, chkDelInvalidFiles, chkAutoCheckDupe})
        connect(c, &QCheckBox::toggled, this, [this] { FilterChanged(); });
    for (QCheckBox* c : {chkDeleteConfirm, chkDelToRecycle, chkPlayJustOnce, chkAutoSavePlst, chkacquireImgRes})
        connect(c, &QCheckBox::toggled, this, [this] { GeneralChanged(); });
    connect(chkRangeSelect, &QCheckBox::toggled, this, [this] { RangeSelectChanged(); });
    for (TBrixSpinEditSplit* s : {spnWidth, spnHeight})
        connect(s->Spin(), &QSpinBox::valueChanged, this, [this] { ThumbSizeChanged(); });
    spnThumbCache->Spin()->OnChange = [this](QObject*) { CacheSizeChanged(); };
    // clicked, unlike toggled, is not emitted by setChecked, so ApplyOnePerRow and
    // OnePerRowChanged can set these boxes without re-entering their handlers.
    connect(chkShowThumbnails, &QCheckBox::clicked, this, [this] { ShowThumbnailsChanged(); });
    connect(chkThumbPerRow, &QCheckBox::clicked, this, [this] { OnePerRowChanged(); });
}

TfrmSettingsPlst::~TfrmSettingsPlst()
{
    DoDestroy();
    // The Free entry may already have cleared the pointer or pointed it elsewhere, so it is reset
    // only when it still names this form.
    if (frmSettingsPlst == this) frmSettingsPlst = nullptr;
}

void RegisterPlaylistSettingsWindow()
{
    RShellWindow e;
    e.Create = [] {
        TfrmSettingsPlst* f = nullptr;
        // Initialize runs right after creation; it asserts that the playlist window and the
        // settings dialog already exist.
        TAppData::Instance()->CreateFormHidden(f, asFull, nullptr);
        f->Initialize();
    };
    e.Save = [] {
        if (frmSettingsPlst) frmSettingsPlst->SaveFormState();
    };
    e.Free = [] {
        TfrmSettingsPlst* f = frmSettingsPlst;
        // The global is cleared and the tab's page entry replaced with an empty one before the
        // free, so nothing reaches the form while it goes.
        frmSettingsPlst = nullptr;
        RegisterSettingsPage(QStringLiteral("tabPlaylist"), {});
        TQuillForm::Free(f);
    };
    RegisterShellWindow(swPlaylistSettings, std::move(e));
}

// Null while the playlist window or its grid is absent; every handler checks it before touching
// the playlist.
TPlayList* TfrmSettingsPlst::Grid() const { return frmPlaylist ? frmPlaylist->PlayList : nullptr; }

QString TfrmSettingsPlst::IgnoreListFile() { return ShellSettings().InternalPath() + QString::fromLatin1(kIgnoreListFile); }

/* ------------------------------------------------------------ life cycle */

void TfrmSettingsPlst::Initialize()
{
    Assert(frmPlaylist != nullptr && Grid() != nullptr, QStringLiteral("frmSettingsPlst: the playlist window must exist"));
    Assert(frmSettings != nullptr, QStringLiteral("frmSettingsPlst: the settings dialog must exist"));
    // The page of the settings dialog's "Playlist" tab is this Container.
    QPointer<TfrmSettingsPlst> self(this);
    RegisterSettingsPage(QStringLiteral("tabPlaylist"), {[self](QWidget* Tab) -> QWidget* {
                                                             if (!self) return nullptr;
                                                             self->Container->setParent(Tab);
                                                             return self->Container;
                                                         },
                                                         {}});
    // Without the file, the memo keeps the constructor's default word.
    if (QFileInfo(IgnoreListFile()).isFile()) {
        QStringList lines = StringListFromFile(IgnoreListFile());
        mmoIgnoreFiles->SetLines(lines);
    }
    // Every value steers the playlist from the start.
    FInitialized = true;
    IgnoreListChanged();
    FilterChanged();
    GeneralChanged();
    RangeSelectChanged();
    ThumbSizeChanged();
    CacheSizeChanged();
    ShowThumbnailsChanged();
    // ApplyOnePerRow instead of OnePerRowChanged, so the loaded row height and the path, drive and
    // extension columns are not reset at startup.
    ApplyOnePerRow();
}

void TfrmSettingsPlst::FormPreRelease()
{
    TQuillForm::FormPreRelease();
    // Container must be a child of the form again before release; the assert that follows checks
    // this by counting the form's child objects.
    TakeContainerBack();
    Assert(findChildren<QObject*>().size() > 20,
           QStringLiteral("FormSettingsPlst has too few components - container reparenting may have failed!"));
}

void TfrmSettingsPlst::TakeContainerBack()
{
    // Already back under the form: nothing to do. Otherwise it is reparented and re-added to the
    // form's layout.
    if (Container->parentWidget() == this) return;
    Container->setParent(this);
    layout()->addWidget(Container);
}

/* --------------------------------------------------------------- handlers */

void TfrmSettingsPlst::IgnoreListChanged()
{
    if (!FInitialized || !Grid()) return;
    TWallpaperList* list = Grid()->Wallpapers();
    QStringList words = mmoIgnoreFiles->Lines();
    // Lines are trimmed and blank ones dropped, so ["  Foo ", "", "bar"] becomes ["Foo", "bar"].
    for (QString& w : words) w = w.trimmed();
    words.removeAll(QString());
    list->IgnoreList = words;
    list->IgnoreFolders = chkIgnoreFolder->isChecked();
    list->IgnoreFiles = chkIgnoreFile->isChecked();
}

void TfrmSettingsPlst::ApplyIgnoreList()
{
    // Writes the memo lines joined by newlines plus a final newline, in UTF-8; the list in memory
    // already follows each edit through IgnoreListChanged, so only the file changes here.
    const QString text = mmoIgnoreFiles->Lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
    QString error;
    if (!SaveFileChecked(IgnoreListFile(), text.toUtf8(), &error))
        MessageError(QStringLiteral("Cannot save the ignore list:\r\n") + IgnoreListFile() + QStringLiteral("\r\n") + error);
}

void TfrmSettingsPlst::FilterChanged()
{
    // Done before the early return, so the dependent box follows its parent even before
    // initialization.
    chkDelInvalidFiles->setEnabled(chkRejInvalidFiles->isChecked());
    if (!FInitialized || !Grid()) return;
    TWallpaperList* list = Grid()->Wallpapers();
    // KB to bytes, negatives taken as 0: 15 KB gives 15360 bytes.
    list->FileThreshSmall = uint32_t(std::max(spnMinFileSize->Value(), 0)) * 1024u;
    // Clamped to 1..MaxValue; the top value 2097151 KB is 2147482624 bytes, which fits in
    // uint32_t.
    const int big = std::clamp(spnMaxFileSize->Value(), 1, spnMaxFileSize->Spin()->MaxValue());
    list->FileThreshBig = uint32_t(big) * 1024u;
    list->SetRejectInvalidFiles(chkRejInvalidFiles->isChecked());
    // Deleting invalid files is on only while rejecting them is on too.
    list->SetDeleteInvalidFiles(chkRejInvalidFiles->isChecked() && chkDelInvalidFiles->isChecked());
    list->SetIgnoreDuplicates(chkAutoCheckDupe->isChecked());
}

void TfrmSettingsPlst::GeneralChanged()
{
    if (!FInitialized || !Grid()) return;
    TWallpaperList* list = Grid()->Wallpapers();
    list->DeleteConfirmation = chkDeleteConfirm->isChecked();
    list->ToRecycle = chkDelToRecycle->isChecked();
    list->SetPlayJustOnce(chkPlayJustOnce->isChecked());
    list->SetAcquireImageRes(chkacquireImgRes->isChecked());
    Grid()->AutoSave = chkAutoSavePlst->isChecked();
}

void TfrmSettingsPlst::RangeSelectChanged()
{
    if (FInitialized && Grid()) Grid()->SetRangeSelect(chkRangeSelect->isChecked());
}

void TfrmSettingsPlst::ThumbSizeChanged()
{
    if (!FInitialized || !Grid()) return;
    // The size fields do not clamp, so a side under 16 is refused with a warning and the grid
    // keeps its old size.
    if (spnWidth->Value() < kMinThumb || spnHeight->Value() < kMinThumb) {
        MessageWarning(QStringLiteral("Invalid thumb width/height! Minimum value: 16!"));
        return;
    }
    Grid()->SetDefaultColWidth(spnWidth->Value());
    Grid()->SetDefaultRowHeight(spnHeight->Value());
    // The cache estimate depends on the thumbnail size, so it is recomputed.
    CacheSizeChanged();
}

QString TfrmSettingsPlst::CacheEstimateText(int Width, int Height, int Margin, int Count)
{
    // Four bytes per pixel of the thumbnail minus its margins on both sides (each side at least
    // 1), times Count. 192x128 with Margin 4 and Count 200 gives 184*120*4*200 = 17664000 bytes,
    // about 16.85 MB, shown as "~17 MB".
    const double bytes = double(std::max(1, Width - 2 * Margin)) * double(std::max(1, Height - 2 * Margin)) * 4.0 * Count;
    const double mb = bytes / 1048576.0;
    // Under 1 MB the text is in KB with one decimal and a ".0" ending dropped: 0.5 MB gives "~512
    // KB", and Count 0 gives "~0 KB".
    if (mb < 1) {
        QString kb = QString::number(std::round(mb * 1024 * 10) / 10, 'f', 1);
        if (kb.endsWith(QLatin1String(".0"))) kb.chop(2);
        return QStringLiteral("~") + kb + QStringLiteral(" KB");
    }
    return QStringLiteral("~") + QString::number(std::round(mb), 'f', 0) + QStringLiteral(" MB");
}

void TfrmSettingsPlst::CacheSizeChanged()
{
    if (!FInitialized || !Grid()) return;
    Grid()->SetThumbCacheSize(spnThumbCache->Value());
    lblCacheMem->setText(CacheEstimateText(spnWidth->Value(), spnHeight->Value(), Grid()->ThumbMargins(),
                                           spnThumbCache->Value()));
}

void TfrmSettingsPlst::ShowThumbnailsChanged()
{
    // The playlist's action is checked to match the box, then its execute handler runs so the grid
    // follows.
    if (!FInitialized || !frmPlaylist || !frmPlaylist->actShowThumbs) return;
    frmPlaylist->actShowThumbs->setChecked(chkShowThumbnails->isChecked());
    frmPlaylist->actShowThumbsExecute();
}

void TfrmSettingsPlst::ApplyOnePerRow()
{
    // Applies the loaded one-per-row state without changing the row height or the playlist's
    // columns, unlike OnePerRowChanged.
    if (!FInitialized || !Grid()) return;
    const bool one = chkThumbPerRow->isChecked();
    // One per row hides the thumbnails; an edited INI file may say otherwise.
    if (one && chkShowThumbnails->isChecked()) {
        chkShowThumbnails->setChecked(false);
        ShowThumbnailsChanged();
    }
    chkShowThumbnails->setEnabled(!one);
    spnWidth->setEnabled(!one);
    Grid()->SetOneThumbPerRow(one);
}

void TfrmSettingsPlst::OnePerRowChanged()
{
    if (!FInitialized || !Grid()) return;
    // With a width under 16 the warning shows and nothing is applied, though the checkbox keeps
    // its new state.
    if (spnWidth->Value() <= 15) {
        MessageWarning(QStringLiteral("Invalid thumb width! Minimum value: 16!"));
        return;
    }
    const bool one = chkThumbPerRow->isChecked();
    spnHeight->SetValue(one ? 18 : 128);  // resizes the rows through the size handler
    if (one) {
        // One per row turns on the path, drive and extension actions and runs each of their
        // handlers.
        for (QAction* a : {frmPlaylist->actShowPath, frmPlaylist->actShowDrive, frmPlaylist->actShowExt})
            if (a) a->setChecked(true);
        frmPlaylist->actShowPathExecute();
        frmPlaylist->actShowDriveExecute();
        frmPlaylist->actShowExtExecute();
    }
    // setChecked does not emit clicked, so ShowThumbnailsChanged is called directly afterwards.
    chkShowThumbnails->setChecked(!one);
    chkShowThumbnails->setEnabled(!one);
    ShowThumbnailsChanged();
    spnWidth->setEnabled(!one);
    Grid()->SetOneThumbPerRow(one);
}
