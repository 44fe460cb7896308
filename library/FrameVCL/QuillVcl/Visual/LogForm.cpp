/*
 * Builds the log window in two stages. The constructor makes the panels, the check boxes, the
 * Clear button and the copy menu. FormPostInitialize later adds the log viewer and the verbosity
 * filter, wires every control to the viewer and loads the settings. The error switch goes to the
 * program's log through the application data when there is one, and to the viewer's own log
 * otherwise. FormDestroy detaches the viewer from the program's log and writes the settings back
 * to the same INI section.
 */
#include "QuillVcl/Visual/LogForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/LogFilter.h"
#include "QuillVcl/Common/LogViewer.h"

namespace {
// INI section read by LoadSettings and written by SaveSettings.
const QString kSection = QStringLiteral("Log Settings");

// Appends a named check box to the bar, and sets the tooltip only for a non-empty Hint.
QCheckBox* AddCheck(QWidget* Parent, QHBoxLayout* Bar, const char* Name, const QString& Text, const QString& Hint = QString())
{
    auto* c = new QCheckBox(Text, Parent);
    c->setObjectName(QString::fromLatin1(Name));
    if (!Hint.isEmpty()) c->setToolTip(Hint);
    Bar->addWidget(c);
    return c;
}

// The program's log, or the viewer's own one.
TRamLog* ProgramLog(TLogViewer* Viewer) { return AppData && AppData->RamLog ? AppData->RamLog : Viewer->RamLog(); }
}  // namespace

TfrmRamLog::TfrmRamLog(QWidget* Owner) : TQuillForm(Owner, asUndefined)
{
    setObjectName(QStringLiteral("frmRamLog"));
    setWindowTitle(QStringLiteral("Log"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(720, 420);
    SetAlphaBlendValue(251);
    SetAlphaBlend(true);
    // Closing the window hides it instead of destroying it.
    DefaultCloseAction = caHide;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // pnlClient gets its layout now but stays empty until FormPostInitialize adds the viewer to
    // that layout.
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto* clientLayout = new QVBoxLayout(pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bar = new QHBoxLayout(pnlBottom);
    bar->setContentsMargins(4, 2, 4, 2);
    // Stretch 1 gives the client panel all spare height, so the bottom bar keeps its natural
    // height.
    layout->addWidget(pnlClient, 1);
    layout->addWidget(pnlBottom);

    chkShowDate = AddCheck(pnlBottom, bar, "chkShowDate", QStringLiteral("Show date"));
    chkShowTime = AddCheck(pnlBottom, bar, "chkShowTime", QStringLiteral("Show time"));
    chkLogOnError = AddCheck(pnlBottom, bar, "chkLogOnError", QStringLiteral("Show log on error"),
                             QStringLiteral("Show this Log window when it displays error or warning messages."));
    chkScrollDown = AddCheck(pnlBottom, bar, "chkScrollDown", QStringLiteral("Scroll down"),
                             QStringLiteral("This will take a tiny bit more CPU if you have lots of messages."));
    // The stretch pushes Clear, and the filter appended after it later, to the right end of the
    // bar.
    bar->addStretch(1);
    btnClear = new QPushButton(QStringLiteral("Clear"), pnlBottom);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setToolTip(QStringLiteral("Clear log"));
    bar->addWidget(btnClear);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    mnuCopy = PopupMenu->addAction(QStringLiteral("Copy line"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuCopyFiltered = PopupMenu->addAction(QStringLiteral("Copy all (filtered)"));
    mnuCopyFiltered->setObjectName(QStringLiteral("mnuCopyFiltered"));
    mnuCopyAll = PopupMenu->addAction(QStringLiteral("Copy all (unfiltered)"));
    mnuCopyAll->setObjectName(QStringLiteral("mnuCopyAll"));
    mnuCopyAll->setToolTip(QStringLiteral("Returns all lines, even if a filter is applied."));
}

TfrmRamLog::~TfrmRamLog() { DoDestroy(); }

void TfrmRamLog::FormPostInitialize()
{
    // The set-up runs once, because a second call finds Log already made.
    if (Log) return;
    Log = new TLogViewer(pnlClient);
    Log->setObjectName(QStringLiteral("Log"));
    pnlClient->layout()->addWidget(Log);
    Log->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on the viewer opens the copy menu at the click, mapped to screen coordinates.
    connect(Log, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { PopupMenu->popup(Log->mapToGlobal(p)); });
    LogFilter = new TLogVerbFilter(pnlBottom);
    static_cast<QHBoxLayout*>(pnlBottom->layout())->addWidget(LogFilter);
    LogFilter->SetLog(Log);

    connect(chkShowDate, &QCheckBox::toggled, this, [this](bool on) { Log->SetShowDate(on); });
    connect(chkShowTime, &QCheckBox::toggled, this, [this](bool on) { Log->SetShowTime(on); });
    connect(chkLogOnError, &QCheckBox::toggled, this, [this](bool on) {
        if (AppData && AppData->RamLog) AppData->SetShowLogOnError(on);
        else Log->RamLog()->ShowOnError = on;
    });
    connect(chkScrollDown, &QCheckBox::toggled, this, [this](bool on) { Log->SetAutoScroll(on); });
    connect(btnClear, &QPushButton::clicked, this, [this] { Log->Clear(); });
    connect(mnuCopy, &QAction::triggered, this, [this] { Log->CopyCurLine(); });
    connect(mnuCopyFiltered, &QAction::triggered, this, [this] { Log->CopyVisible(); });
    connect(mnuCopyAll, &QAction::triggered, this, [this] { Log->CopyAll(); });

    // The switches are connected before the settings load, so setting their checked state pushes
    // the same value to the viewer again. LoadSettings ticks only the date and time boxes, so the
    // error and scroll boxes are set here from the values it applied.
    LoadSettings();
    chkLogOnError->setChecked(ProgramLog(Log)->ShowOnError);
    chkScrollDown->setChecked(Log->AutoScroll());
}

void TfrmRamLog::LoadSettings()
{
    TIniFileEx ini(kSection, TAppDataCore::IniFile());
    // Missing keys default to on.
    const bool onError = ini.Read(QStringLiteral("ShowOnError"), true);
    if (AppData && AppData->RamLog) AppData->SetShowLogOnError(onError);
    else Log->RamLog()->ShowOnError = onError;
    Log->SetShowTime(ini.Read(QStringLiteral("ShowTime"), true));
    chkShowTime->setChecked(Log->ShowTime());
    Log->SetShowDate(ini.Read(QStringLiteral("ShowDate"), true));
    chkShowDate->setChecked(Log->ShowDate());
    Log->SetAutoScroll(ini.Read(QStringLiteral("AutoScroll"), true));
    // An out-of-range stored level is clamped to the valid levels, and a missing one means hints.
    const int v = std::clamp(ini.Read(QStringLiteral("Verbosity"), int(lvHints)), LogVerbLvlFirst, LogVerbLvlLast);
    Log->SetVerbosity(TLogVerbLvl(v));
}

void TfrmRamLog::SaveSettings()
{
    // Nothing is written without application data or a viewer.
    if (!AppData || !Log) return;
    TIniFileEx ini(kSection, TAppDataCore::IniFile());
    ini.Write(QStringLiteral("ShowOnError"), bool(ProgramLog(Log)->ShowOnError));
    ini.Write(QStringLiteral("ShowTime"), Log->ShowTime());
    ini.Write(QStringLiteral("ShowDate"), Log->ShowDate());
    ini.Write(QStringLiteral("AutoScroll"), Log->AutoScroll());
    ini.Write(QStringLiteral("Verbosity"), int(Log->Verbosity()));
}

void TfrmRamLog::FormDestroy()
{
    // An owner is only reported on standard error, and destruction goes on.
    if (parent()) std::fprintf(stderr, "TfrmRamLog: the log window must not have an owner.\n");
    if (!Log) return;
    // The viewer learns first that the form is going away. It is then detached from the program's
    // log, but only if that is the log it shows.
    Log->SetFormDestroying(true);
    if (AppData && AppData->RamLog == Log->RamLog()) AppData->RamLog->UnregisterLogObserver();
    // A std::exception from saving is logged as a warning instead of leaving the destruction path.
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        if (AppData) AppData->LogWarn(QStringLiteral("Cannot save the log settings: ") + QString::fromUtf8(e.what()));
    }
}
