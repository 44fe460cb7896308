/*
 * Builds the About and Support windows and hooks them into the main form's ShowAboutTab and
 * ShowSupportWindow callbacks. The About window is a tab control whose pages fill on demand: when
 * a page becomes current, PageChanged loads the picture, regenerates the system report or re-reads
 * the memory figures. ShowTab picks a page by object name, forcing the load even if that page is
 * already current. Copy all appends the program's INI file to the report after MaskSecretValues
 * hides values of secret-looking keys. Pages show or hide by beta-tester mode and interface level,
 * and both windows free themselves when closed.
 */
#include "FormAbout.h"

#include "FormSettings.h"
#include "InternetLabel.h"
#include "MainForm.h"
#include "MemUsage.h"
#include "Platform/Errors.h"
#include "Platform/SystemInfo.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/KeybShortcuts.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellSettings.h"
#include "VmMonitor.h"
#include "VmMonitors.h"
#include "uInitialization.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include <typeinfo>

#ifndef VELORA_ABOUT_SIZE
// Byte size about.png must have exactly for LoadAboutImage to show it.
#define VELORA_ABOUT_SIZE 0
#endif

namespace {

// The object name lets the button be found by name, as ShowTab does for pages.
QPushButton* Button(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    return b;
}

// Creates a named label inside Parent and appends it to Into; callers pass a group box together
// with its own layout.
QLabel* Label(const QString& Name, QWidget* Parent, QLayout* Into)
{
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    Into->addWidget(l);
    return l;
}

// A negative byte count means the figure is unknown and shows "n/a"; otherwise gigabytes to two
// decimals.
QString Gb(qint64 Bytes) { return Bytes < 0 ? QStringLiteral("n/a") : Real2Str(double(Bytes) / (1024.0 * 1024 * 1024), 2, false) + QStringLiteral(" GB"); }
// Same rule as Gb, in megabytes to one decimal.
QString Mb1(qint64 Bytes) { return Bytes < 0 ? QStringLiteral("n/a") : Real2Str(double(Bytes) / (1024.0 * 1024), 1, false) + QStringLiteral(" MB"); }

QString ExceptionClass(const std::exception& e)
{
    // typeid on a polymorphic object gives the dynamic class, so the name of the actual exception
    // class is returned.
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return QString::fromLatin1(typeid(*ex).name());
    return QString::fromLatin1(typeid(e).name());
}

// No crash reporter here: the test fault is reported as an error.
void ReportTestFault()
{
    const QString msg = QStringLiteral("Access violation: read of address 00000000 (test)");
    // Logged, then shown in a message box; nothing actually faults.
    if (AppData) AppData->LogError(msg);
    MessageError(msg);
}

}  // namespace

/* --------------------------------------------------------------- report */

QString GenerateSelfReport()
{
    QString r = QStringLiteral("Initializing: ") + (Initializing ? QStringLiteral("Yes") : QStringLiteral("No")) + QStringLiteral("\r\n");
    // The report can only be produced once initialization has finished.
    Assert(!Initializing, QStringLiteral("GenerateSelfReport: Cannot generate report while app is still initializing"));
    // A failure partway keeps the sections already built and appends one "!!!" line with the class
    // and message.
    try {
        r += QStringLiteral("\r\n [ EXTRA ]\r\n  Internal path: \t") + ShellSettings().InternalPath() + QStringLiteral("\r\n\r\n");
        r += ScreenReport() + QStringLiteral("\r\n");
        r += QStringLiteral(" [ MONITOR PANEL ]\r\n");
        // The monitor panel section stays empty when the main form or its monitor list does not
        // exist.
        if (frmVelora && frmVelora->Monitors()) r += frmVelora->Monitors()->AsText();
    } catch (const Exception& e) {
        // Exception is caught first because it derives from std::exception (ExceptionClass casts
        // between them), so the later handler would otherwise take it without Message.
        r += QStringLiteral("!!! ") + QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + e.Message();
    } catch (const std::exception& e) {
        r += QStringLiteral("!!! ") + ExceptionClass(e) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    return r;
}

QString MaskSecretValues(const QString& IniText)
{
    // Key names that hold a key, password or token (today's or an earlier version's).
    static const QRegularExpression secretKey(
        QStringLiteral("(api[ ._-]?key|apikey|auth[ ._-]?key|password|passwd|pwd|secret|token|credential)"),
        QRegularExpression::CaseInsensitiveOption);
    // Splits on LF only, so the CR of CR LF lines stays on each line and is put back after
    // masking.
    QStringList lines = IniText.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=", lines starting with "=" (no key), comment lines starting with
        // ";" and section headers.
        if (eq <= 0 || line.trimmed().startsWith(QLatin1Char(';')) || line.trimmed().startsWith(QLatin1Char('['))) continue;
        const QString key = line.left(eq);
        QString value = line.mid(eq + 1);
        // Remembers a trailing CR so a masked line keeps its CR LF ending.
        const bool cr = value.endsWith(QLatin1Char('\r'));
        // The pattern may match anywhere in the key, in any case: "ApiKey=abc" and
        // "UserPassword=x" both become "=*****"; a blank value is left as it is.
        if (secretKey.match(key).hasMatch() && !value.trimmed().isEmpty())
            line = key + QStringLiteral("=*****") + (cr ? QStringLiteral("\r") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

/* ---------------------------------------------------------- about window */

qint64 TfrmAboutVm::ShippedPictureSize() { return VELORA_ABOUT_SIZE; }

TfrmAboutVm::TfrmAboutVm(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmAboutVm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window deletes itself when closed; its callers keep no pointer to it.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // About
    tabAbout = new QWidget(PageControl);
    tabAbout->setObjectName(QStringLiteral("tabAbout"));
    auto* a = new QVBoxLayout(tabAbout);
    aboutImage = new QLabel(tabAbout);
    aboutImage->setObjectName(QStringLiteral("aboutImage"));
    aboutImage->setAlignment(Qt::AlignCenter);
    aboutImage->setMinimumSize(320, 160);
    a->addWidget(aboutImage, 1);
    lblBuildInfo = new QLabel(tabAbout);
    lblBuildInfo->setObjectName(QStringLiteral("lblBuildInfo"));
    lblBuildInfo->setText(QStringLiteral("Build config: ") + QStringLiteral("PreRelease"));
    a->addWidget(lblBuildInfo);
    auto* ar = new QHBoxLayout;
    auto* btnSimilar = Button(QStringLiteral("btnSimilar"), QStringLiteral("Get similar programs"), tabAbout);
    ar->addWidget(btnSimilar);
    ar->addStretch();
    auto* lblDot = new QLabel(QStringLiteral("."), tabAbout);
    lblDot->setObjectName(QStringLiteral("lblDot"));
    // Releases on the dot label are caught in eventFilter, where they report the test fault.
    lblDot->installEventFilter(this);
    ar->addWidget(lblDot);
    a->addLayout(ar);
    PageControl->addTab(tabAbout, QStringLiteral("About"));

    // Credits
    tabCredits = new QWidget(PageControl);
    tabCredits->setObjectName(QStringLiteral("tabCredits"));
    auto* c = new QVBoxLayout(tabCredits);
    mmoCredits = new QPlainTextEdit(tabCredits);
    mmoCredits->setObjectName(QStringLiteral("mmoCredits"));
    mmoCredits->setReadOnly(true);
    c->addWidget(mmoCredits);
    PageControl->addTab(tabCredits, QStringLiteral("Credits"));

    // System
    tabSysInfo = new QWidget(PageControl);
    tabSysInfo->setObjectName(QStringLiteral("tabSysInfo"));
    auto* s = new QVBoxLayout(tabSysInfo);
    mmoSysInfo = new QPlainTextEdit(tabSysInfo);
    mmoSysInfo->setObjectName(QStringLiteral("mmoSysInfo"));
    mmoSysInfo->setReadOnly(true);
    mmoSysInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    s->addWidget(mmoSysInfo, 1);
    auto* grpIni = new QGroupBox(QStringLiteral("INI file (click to open)"), tabSysInfo);
    grpIni->setObjectName(QStringLiteral("grpIniFile"));
    auto* gi = new QVBoxLayout(grpIni);
    lblIniFile = new QLabel(TAppDataCore::IniFile(), grpIni);
    lblIniFile->setObjectName(QStringLiteral("lblIniFile"));
    lblIniFile->setCursor(Qt::PointingHandCursor);
    // A release on the path saves the settings and opens the folder of the INI file (see
    // eventFilter).
    lblIniFile->installEventFilter(this);
    gi->addWidget(lblIniFile);
    s->addWidget(grpIni);
    auto* sb = new QHBoxLayout;
    auto* btnRefresh = Button(QStringLiteral("btnRefresh"), QStringLiteral("Refresh"), tabSysInfo);
    auto* btnCopy = Button(QStringLiteral("btnCopyAll"), QStringLiteral("Copy all"), tabSysInfo);
    auto* btnReset = Button(QStringLiteral("btnResetSettings"), QStringLiteral("Reset settings"), tabSysInfo);
    sb->addWidget(btnRefresh);
    sb->addWidget(btnCopy);
    sb->addStretch();
    sb->addWidget(btnReset);
    s->addLayout(sb);
    PageControl->addTab(tabSysInfo, QStringLiteral("System"));

    // Mem info
    tabMemInfo = new QWidget(PageControl);
    tabMemInfo->setObjectName(QStringLiteral("tabMemInfo"));
    auto* m = new QVBoxLayout(tabMemInfo);
    lblMemWaste = new QLabel(tabMemInfo);
    lblMemWaste->setObjectName(QStringLiteral("lblMemWaste"));
    lblMemWaste->setWordWrap(true);
    m->addWidget(lblMemWaste);
    auto* groups = new QHBoxLayout;
    // Each group gets its own QVBoxLayout, reached later through layout() when its labels are
    // added.
    const auto group = [&](const QString& Name, const QString& Caption) {
        auto* g = new QGroupBox(Caption, tabMemInfo);
        g->setObjectName(Name);
        new QVBoxLayout(g);
        groups->addWidget(g);
        return g;
    };
    // Stretches on both sides keep the groups centred.
    groups->addStretch();
    grpSysMem = group(QStringLiteral("grpSysMem"), QStringLiteral("System memory"));
    grpVmMem = group(QStringLiteral("grpVmMem"), QStringLiteral("Velora memory"));
    grpSysMemAdv = group(QStringLiteral("grpSysMemAdv"), QStringLiteral("System memory"));
    grpVmMemAdv = group(QStringLiteral("grpVmMemAdv"), QStringLiteral("Velora memory"));
    groups->addStretch();
    lblTotalRam = Label(QStringLiteral("lblTotalRam"), grpSysMem, grpSysMem->layout());
    lblAvailRam = Label(QStringLiteral("lblAvailRam"), grpSysMem, grpSysMem->layout());
    lblMemLoad = Label(QStringLiteral("lblMemLoad"), grpSysMem, grpSysMem->layout());
    lblUsedMem = Label(QStringLiteral("lblUsedMem"), grpVmMem, grpVmMem->layout());
    lblMaxUsedMem = Label(QStringLiteral("lblMaxUsedMem"), grpVmMem, grpVmMem->layout());
    lblPageFaults = Label(QStringLiteral("lblPageFaults"), grpVmMem, grpVmMem->layout());
    lblTotalVirtual = Label(QStringLiteral("lblTotalVirtual"), grpSysMemAdv, grpSysMemAdv->layout());
    lblAvailVirtual = Label(QStringLiteral("lblAvailVirtual"), grpSysMemAdv, grpSysMemAdv->layout());
    lblTotalPageFile = Label(QStringLiteral("lblTotalPageFile"), grpSysMemAdv, grpSysMemAdv->layout());
    lblAvailPageFile = Label(QStringLiteral("lblAvailPageFile"), grpSysMemAdv, grpSysMemAdv->layout());
    lblPagefileUse = Label(QStringLiteral("lblPagefileUse"), grpVmMemAdv, grpVmMemAdv->layout());
    lblPagefilePeak = Label(QStringLiteral("lblPagefilePeak"), grpVmMemAdv, grpVmMemAdv->layout());
    lblNonPaged = Label(QStringLiteral("lblNonPaged"), grpVmMemAdv, grpVmMemAdv->layout());
    lblPaged = Label(QStringLiteral("lblPaged"), grpVmMemAdv, grpVmMemAdv->layout());
    // The two advanced groups stay hidden until the Advanced button shows them.
    grpSysMemAdv->hide();
    grpVmMemAdv->hide();
    m->addLayout(groups);
    m->addStretch();
    auto* mb = new QHBoxLayout;
    auto* btnUpdate = Button(QStringLiteral("btnUpdate"), QStringLiteral("Update"), tabMemInfo);
    auto* btnAdvanced = Button(QStringLiteral("btnAdvanced"), QStringLiteral("Advanced"), tabMemInfo);
    mb->addStretch();
    mb->addWidget(btnUpdate);
    mb->addWidget(btnAdvanced);
    m->addLayout(mb);
    PageControl->addTab(tabMemInfo, QStringLiteral("Mem info"));

    // BT
    tabBetaTester = new QWidget(PageControl);
    tabBetaTester->setObjectName(QStringLiteral("tabBetaTester"));
    auto* b = new QVBoxLayout(tabBetaTester);
    lblBuildMode = new QLabel(QStringLiteral("Compiler optimization is enabled"), tabBetaTester);
    lblBuildMode->setObjectName(QStringLiteral("lblBuildMode"));
    b->addWidget(lblBuildMode);
    auto* btnCrash = Button(QStringLiteral("btnCrash"), QStringLiteral("Generate crash"), tabBetaTester);
    auto* btnConflicts = Button(QStringLiteral("btnConflicts"), QStringLiteral("Show keyboard conflicts"), tabBetaTester);
    auto* btnLeak = Button(QStringLiteral("btnLeak"), QStringLiteral("Generate leak"), tabBetaTester);
    for (QPushButton* x : {btnCrash, btnConflicts, btnLeak}) b->addWidget(x, 0, Qt::AlignLeft);
    b->addStretch();
    PageControl->addTab(tabBetaTester, QStringLiteral("BT"));

    // The state of the program decides which pages show.
    const bool beta = AppData && AppData->BetaTesterMode();
    PageControl->setTabVisible(PageControl->indexOf(tabBetaTester), beta);
    lblBuildMode->setVisible(beta);
    // IsFullInterface decides when set, else the main form's GUI type; with no main form the full
    // pages show.
    const bool full = IsFullInterface ? IsFullInterface() : (frmVelora ? frmVelora->GUIType() == gtAdvanced : true);
    PageControl->setTabVisible(PageControl->indexOf(tabSysInfo), full);
    PageControl->setTabVisible(PageControl->indexOf(tabMemInfo), full);
    const QString credits = TAppDataCore::AppSysDir() + QStringLiteral("Credits and licenses/Credits.txt");
    QFile cf(credits);
    // The credits are read only when at most 4 MiB; a missing file reports size 0, then fails to
    // open and leaves the page empty.
    if (cf.size() <= 4 * 1024 * 1024 && cf.open(QIODevice::ReadOnly)) mmoCredits->setPlainText(QString::fromUtf8(cf.readAll()));

    connect(btnSimilar, &QPushButton::clicked, this, [] { ExecuteURL(CompanySimilarProgramsUrl()); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { RefreshReport(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { CopyAllClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { ResetSettingsClick(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { UpdateMemInfo(); });
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { AdvancedClick(); });
    connect(btnCrash, &QPushButton::clicked, this, [] { ReportTestFault(); });
    connect(btnConflicts, &QPushButton::clicked, this, [] {
        // The log form is opened first, then conflicts in all forms are listed.
        if (auto* app = TAppData::Instance()) app->FormLog();
        ShowConflictsInAllForms();
    });
    connect(btnLeak, &QPushButton::clicked, this, [] {
        auto* leak = new QObject;  // never freed, on purpose
        leak->setObjectName(QStringLiteral("LeakTest"));
    });
    // Switching tabs loads the new page's content; ShowTab relies on this signal.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    resize(620, 460);
}

TfrmAboutVm::~TfrmAboutVm() { DoDestroy(); }

void TfrmAboutVm::ShowTab(const QString& TabName)
{
    for (int i = 0; i < PageControl->count(); ++i) {
        QWidget* page = PageControl->widget(i);
        // The page's object name is matched case-insensitively: "TABSYSINFO" finds tabSysInfo.
        if (page->objectName().compare(TabName, Qt::CaseInsensitive) != 0) continue;
        // A page hidden by the beta or interface rule is shown when asked for by name.
        PageControl->setTabVisible(i, true);
        // setCurrentIndex on the page already current emits no currentChanged, so PageChanged is
        // called directly to load it.
        if (PageControl->currentIndex() == i)
            PageChanged();
        else
            PageControl->setCurrentIndex(i);
        return;
    }
    // No page matched; ShowAboutTab frees the form if this throws.
    AssertFail(QStringLiteral("Tab not found: ") + TabName);
}

void TfrmAboutVm::PageChanged()
{
    QWidget* page = PageControl->currentWidget();
    // Only the About, System and Mem info pages have content to load; the others are filled in the
    // constructor.
    if (page == tabAbout) LoadAboutImage();
    else if (page == tabSysInfo) RefreshReport();
    else if (page == tabMemInfo) UpdateMemInfo();
}

void TfrmAboutVm::LoadAboutImage()
{
    // Loads once; a picture already shown is kept.
    if (aboutImage->pixmap().isNull() == false) return;
    const QString file = TAppDataCore::AppSysDir() + QStringLiteral("about.png");
    const QFileInfo info(file);
    // A missing file, or any size other than ShippedPictureSize, leaves the label empty without a
    // log line.
    if (!info.isFile() || info.size() != ShippedPictureSize()) return;
    QPixmap pic;
    // A file of the right size that QPixmap cannot read is logged as a warning.
    if (!pic.load(file)) {
        if (AppData) AppData->LogWarn(QStringLiteral("tabAboutShow: cannot load about.png -- QPixmap: the picture cannot be read"));
        return;
    }
    aboutImage->setPixmap(pic);
}

void TfrmAboutVm::RefreshReport()
{
    mmoSysInfo->clear();
    // The report replaces the whole text each time, so Refresh shows fresh figures.
    mmoSysInfo->setPlainText(GenerateSelfReport());
}

void TfrmAboutVm::CopyAllClick()
{
    // Writes the settings out before the INI file is checked and read.
    SaveAllSettings();
    const QString ini = TAppDataCore::IniFile();
    // Without an INI file nothing is copied and an error is shown.
    if (!QFileInfo::exists(ini)) {
        MessageError(QStringLiteral("TIniFileApp.AsString: INI file does not exist: ") + ini);
        return;
    }
    // The report, four blank lines, a separator line, then the masked INI text.
    const QString text = mmoSysInfo->toPlainText() + QStringLiteral("\r\n\r\n\r\n\r\n") + QStringLiteral("______________________________") +
                         QStringLiteral("\r\n\r\n") + QStringLiteral("INI FILE (from previous run!)") + QStringLiteral("\r\n") +
                         MaskSecretValues(TIniFileApp::AsString());
    StringToClipboard(text, 20);
}

void TfrmAboutVm::ResetSettingsClick()
{
    // Declining the prompt leaves everything untouched.
    if (!MesajYesNo(QStringLiteral("This will shutdown Velora. Are you sure?"), QStringLiteral("Initialization to factory defaults"))) return;
    const QString ini = TAppDataCore::IniFile();
    // A missing INI file counts as already reset; only a failed delete stops here.
    if (QFileInfo::exists(ini) && !QFile::remove(ini)) {
        MessageError(QStringLiteral("Cannot delete file"));
        return;
    }
    // Nothing may write the settings again: the whole shut-down runs with
    // every write of the INI file dropped.
    SetIniFileReadOnly(ini);
    MessageInfo(QStringLiteral("The settings were reset (INI file was deleted). The program needs to restart now in order to see the change."));
    // The window closes, then the main form's Exit action shuts the program down; restarting is
    // left to the user.
    close();
    if (frmVelora && frmVelora->actExit) frmVelora->actExit->trigger();
}

void TfrmAboutVm::UpdateMemInfo()
{
    const MemoryFigures sys = ReadMemoryFigures();
    const ProcessMemory me = ReadProcessMemory();
    // Percent of RAM in use: 16 GB total with 4 GB free gives 100 - 400/16 = 75; an unknown figure
    // gives 0.
    const int load = sys.TotalRam > 0 && sys.AvailableRam >= 0 ? int(100 - (sys.AvailableRam * 100) / sys.TotalRam) : 0;
    lblTotalRam->setText(QStringLiteral("Physical mem (RAM): ") + Gb(sys.TotalRam));
    lblAvailRam->setText(QStringLiteral("Available mem (RAM): ") + Gb(sys.AvailableRam));
    lblMemLoad->setText(QStringLiteral("Memory load: ") + QString::number(load) + QStringLiteral("%"));
    // The process's resident share of RAM, 0 when either figure is unknown.
    const double share = sys.TotalRam > 0 && me.Resident >= 0 ? double(me.Resident) * 100.0 / double(sys.TotalRam) : 0;
    // Negative, unknown figures are shown as 0 bytes.
    lblUsedMem->setText(QStringLiteral("Current used memory: ") + FormatBytes(qMax<qint64>(0, me.Resident)) + QStringLiteral(" (") +
                        Real2Str(share, 1, true) + QStringLiteral("%)"));
    lblMaxUsedMem->setText(QStringLiteral("Max used memory (ever): ") + FormatBytes(qMax<qint64>(0, me.PeakResident)));
    lblPageFaults->setText(QStringLiteral("Page faults: ") + (me.PageFaults < 0 ? QStringLiteral("n/a") : QString::number(me.PageFaults)));
    const qint64 space = AddressSpaceSize();
    lblTotalVirtual->setText(QStringLiteral("Total virtual: ") + Mb1(space));
    // Address space minus the process's virtual size, floored at 0; -1 makes Mb1 show "n/a" when
    // either is unknown.
    lblAvailVirtual->setText(QStringLiteral("Available virtual: ") +
                             Mb1(space >= 0 && me.VirtualSize >= 0 ? qMax<qint64>(0, space - me.VirtualSize) : -1));
    // The page file is the swap.
    lblTotalPageFile->setText(QStringLiteral("Total page file: ") + Mb1(sys.TotalSwap));
    lblAvailPageFile->setText(QStringLiteral("Avail page file: ") + Mb1(sys.FreeSwap));
    // Shifting by 20 gives whole MiB, truncated: 1572864 bytes shows 1MB.
    lblPagefileUse->setText(QStringLiteral("Pagefile allocated space: ") + QString::number(qMax<qint64>(0, me.Private) >> 20) + QStringLiteral("MB"));
    lblPagefilePeak->setText(QStringLiteral("Pagefile peak allocated: ") + QString::number(qMax<qint64>(0, me.PeakPrivate) >> 20) + QStringLiteral("MB"));
    // Linux keeps no per-process pools.
    lblNonPaged->setText(QStringLiteral("Nonpaged pool usage: n/a"));
    lblPaged->setText(QStringLiteral("Paged pool usage: n/a"));
    // The summary text is built from the resident size and total RAM.
    lblMemWaste->setText(MemUsageText(me.Resident, sys.TotalRam));
}

void TfrmAboutVm::AdvancedClick()
{
    grpSysMemAdv->show();
    grpVmMemAdv->show();
}

bool TfrmAboutVm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Both labels act on release, not on press.
    if (Event->type() == QEvent::MouseButtonRelease) {
        if (Watched == lblIniFile) {
            SaveAllSettings();
            ExecuteExplorer(QFileInfo(TAppDataCore::IniFile()).absolutePath());
            return true;
        }
        // The dot label is found by object name because no member points to it.
        if (Watched->objectName() == QStringLiteral("lblDot")) {
            ReportTestFault();
            return true;
        }
    }
    // Every other event goes to the base form's filter.
    return TQuillForm::eventFilter(Watched, Event);
}

void ShowAboutTab(const QString& TabName)
{
    auto* f = new TfrmAboutVm(ApplicationMainForm());
    // The window takes the main form's font before its saved state is loaded.
    if (frmVelora) f->setFont(frmVelora->font());
    f->LoadFormState();
    try {
        f->ShowTab(TabName);
    } catch (...) {
        TQuillForm::Free(f);
        throw;
    }
    // Shown modally; the window frees itself on close.
    TAppData::ShowModal(f);
}

/* --------------------------------------------------------------- support */

TfrmSupport::TfrmSupport(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmSupport"));
    setWindowTitle(QStringLiteral("Support"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    btnManual = Button(QStringLiteral("btnManual"), QStringLiteral("&User manual"), this);
    btnHome = Button(QStringLiteral("btnHome"), QStringLiteral("&Home page"), this);
    btnFeature = Button(QStringLiteral("btnFeature"), QStringLiteral("&Request a feature"), this);
    for (QPushButton* b : {btnManual, btnHome, btnFeature}) left->addWidget(b);
    lblPrivacy = new TInternetLabel(this);
    lblPrivacy->setObjectName(QStringLiteral("lblPrivacy"));
    lblPrivacy->setText(QStringLiteral("Privacy policy"));
    lblPrivacy->SetLink(ProductPrivacyUrl());
    // The privacy link is created with its URL but stays hidden.
    lblPrivacy->hide();
    left->addWidget(lblPrivacy);
    left->addStretch();
    layout->addLayout(left);
    grpSocial = new QGroupBox(QStringLiteral("Social media"), this);
    grpSocial->setObjectName(QStringLiteral("grpSocial"));
    auto* g = new QVBoxLayout(grpSocial);
    g->addWidget(new QLabel(QStringLiteral("Do you think this program is great? \r\nLet your friends know about it."), grpSocial));
    // Each social link is a named TInternetLabel added to the group box with its URL.
    const auto link = [&](const QString& Name, const QString& Text, const QString& Url) {
        auto* l = new TInternetLabel(grpSocial);
        l->setObjectName(Name);
        l->setText(Text);
        l->SetLink(Url);
        g->addWidget(l);
        return l;
    };
    lblTwitter = link(QStringLiteral("lblTwitter"), QStringLiteral("Twitter"), ProductTwitterUrl());
    lblFacebook = link(QStringLiteral("lblFacebook"), QStringLiteral("Facebook"), ProductFacebookUrl());
    lblEmail = link(QStringLiteral("lblEmail"), QStringLiteral("Email"), ProductMailUrl());
    layout->addWidget(grpSocial, 1);
    // Only the Support window takes the main form's font in its constructor; the About window gets
    // it in ShowAboutTab.
    if (frmVelora) setFont(frmVelora->font());
    connect(btnManual, &QPushButton::clicked, this, [] { ExecuteURL(ProductSupportUrl()); });
    connect(btnHome, &QPushButton::clicked, this, [] { ExecuteURL(ProductHomeUrl()); });
    connect(btnFeature, &QPushButton::clicked, this, [] { ExecuteURL(ProductFeatureRequestUrl()); });
}

TfrmSupport::~TfrmSupport() { DoDestroy(); }

// Installs both callbacks on the main form's class; each call of ShowSupportWindow creates a new
// self-freeing window.
void RegisterAboutWindows()
{
    TfrmVelora::ShowAboutTab = [](const QString& TabName) { ShowAboutTab(TabName); };
    TfrmVelora::ShowSupportWindow = [] {
        auto* f = new TfrmSupport(ApplicationMainForm());
        f->LoadFormState();
        TAppData::ShowModal(f);
    };
}
