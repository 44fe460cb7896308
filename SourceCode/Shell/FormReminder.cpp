/*
 * Runs the reminder window. FTimeLeft holds the seconds left and is counted down by a one-second
 * QTimer. When it reaches zero, TimeUp beeps, calls the time-up event and shows "Reminder!", then
 * opens a file, puts the computer to sleep or shuts it down. Start, Reset, Execute now and any
 * change of the minutes all go through btnResetClick, which reloads FTimeLeft from the spin box.
 * Initialize stores the two callbacks, and the advance callback fires on every tick.
 * RegisterReminderWindow ties the single global frmReminder to the shell window table for
 * creation, modeless showing and freeing.
 */
#include "FormReminder.h"

#include "MainForm.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Errors.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/Power.h"
#include "QuillVcl/Common/Sound.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "ShellWindows.h"
#include "Vcl/Spin.h"
#include "VmDesktop.h"
#include "VmDrawingForm.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

// Set by the shell entry's Create and cleared by its Free, or by the destructor when it still
// points at that window.
TfrmReminder* frmReminder = nullptr;

namespace {
// The same colour as the fallback label's QColor(153, 51, 0), packed for DrawTextOnDesktop.
constexpr TColor kReminderColor = 153 | (51 << 8) | (0 << 16);  // red 153, green 51, blue 0
// Lifetime of the fallback "Reminder!" label, in ms.
constexpr int kTextWindowMs = 8000;
}  // namespace

TfrmReminder::TfrmReminder(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmReminder"));
    setWindowTitle(QStringLiteral("Reminder"));
    // Title, close and minimize only, with no maximize button; the width is fixed at the end of
    // the constructor.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);

    auto* layout = new QVBoxLayout(this);
    grpTimer = new QGroupBox(QStringLiteral("Timer"), this);
    grpTimer->setObjectName(QStringLiteral("grpTimer"));
    auto* gt = new QVBoxLayout(grpTimer);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Reminder in"), grpTimer));
    spnTime = new TSpinEdit(grpTimer);
    spnTime->setObjectName(QStringLiteral("spnTime"));
    // 1 to 60000 minutes. The largest count, 60000 × 60 = 3,600,000 seconds, fits easily in
    // FTimeLeft.
    spnTime->setRange(1, 60000);
    spnTime->SetValue(60);
    spnTime->setAutoFillBackground(true);
    row->addWidget(spnTime);
    row->addWidget(new QLabel(QStringLiteral("minutes"), grpTimer));
    row->addStretch();
    gt->addLayout(row);
    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Start"), grpTimer);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStop = new QPushButton(QStringLiteral("Stop"), grpTimer);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnReset = new QPushButton(QStringLiteral("Reset"), grpTimer);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setToolTip(QStringLiteral("Restart the timer"));
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnReset);
    buttons->addStretch();
    gt->addLayout(buttons);
    layout->addWidget(grpTimer);

    layout->addWidget(new QLabel(QStringLiteral("Action:"), this));
    chkBeep = new QCheckBox(QStringLiteral("Make beep"), this);
    chkBeep->setObjectName(QStringLiteral("chkBeep"));
    chkBeep->setChecked(true);
    layout->addWidget(chkBeep);
    radExecute = new QRadioButton(QStringLiteral("Execute a file (program, mp3, video, document, etc)"), this);
    radExecute->setObjectName(QStringLiteral("radExecute"));
    radSleep = new QRadioButton(QStringLiteral("Put computer to sleep"), this);
    radSleep->setObjectName(QStringLiteral("radSleep"));
    // Sleep is the default action, so a fresh window sleeps the computer when the time is up
    // unless the user picks another.
    radSleep->setChecked(true);
    radShutdown = new QRadioButton(QStringLiteral("Shutdown computer"), this);
    radShutdown->setObjectName(QStringLiteral("radShutdown"));
    for (QRadioButton* r : {radExecute, radSleep, radShutdown}) layout->addWidget(r);
    chkRunOnce = new QCheckBox(QStringLiteral("Run only once"), this);
    chkRunOnce->setObjectName(QStringLiteral("chkRunOnce"));
    chkRunOnce->setChecked(true);
    layout->addWidget(chkRunOnce);

    grpExecute = new QGroupBox(this);
    grpExecute->setObjectName(QStringLiteral("grpExecute"));
    auto* ge = new QHBoxLayout(grpExecute);
    edtPath = new TquillPathEdit(grpExecute);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setTitle(QStringLiteral("File"));
    edtPath->SetInputType(itFile);
    edtPath->SetShowCreateBtn(false);
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The default path is a file in the user's music folder, or in the home folder when there is
    // no music location. The file need not exist.
    edtPath->SetPath(QDir(music.isEmpty() ? QDir::homePath() : music).filePath(QStringLiteral("Wake me up.mp3")));
    btnExecuteNow = new QPushButton(QStringLiteral("Execute now"), grpExecute);
    btnExecuteNow->setObjectName(QStringLiteral("btnExecuteNow"));
    ge->addWidget(edtPath, 1);
    ge->addWidget(btnExecuteNow, 0, Qt::AlignBottom);
    layout->addWidget(grpExecute);

    // Created stopped; in this file only btnStartClick starts it.
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTick(); });

    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnExecuteNow, &QPushButton::clicked, this, [this] { btnExecuteNowClick(); });
    // Any change of the minutes restarts the count from the new value, whether or not the timer is
    // running.
    spnTime->OnChange = [this](QObject*) { btnResetClick(); };
    for (QRadioButton* r : {radExecute, radSleep, radShutdown})
        connect(r, &QRadioButton::toggled, this, [this] { UpdateRadios(); });
    // Applies the initial choice (sleep), so the execute group starts disabled.
    UpdateRadios();
    // At least 460 px wide, and fixed at that width.
    setFixedWidth(qMax(sizeHint().width(), 460));
}

// The timer stops before teardown. Any open fallback label is deleted because it has no parent and
// would otherwise outlive the form until its close timer fires.
TfrmReminder::~TfrmReminder()
{
    Timer->stop();
    delete FTextWindow.data();
    DoDestroy();
    if (frmReminder == this) frmReminder = nullptr;
}

// Either callback may be empty; TimerTick and TimeUp test them before calling.
void TfrmReminder::Initialize(std::function<void(QObject*)> AOnTimeUp, std::function<void(QObject*)> AOnAdvance)
{
    FTimeUp = std::move(AOnTimeUp);
    FAdvance = std::move(AOnAdvance);
}

bool TfrmReminder::TimerEnabled() const { return Timer->isActive(); }

// qMax keeps a negative count out of the title.
void TfrmReminder::UpdateCaption()
{
    setWindowTitle(TimerEnabled() ? QStringLiteral("Reminder in ") + ShowTimeNice(qMax(0, FTimeLeft))
                                  : QStringLiteral("Timer disabled!"));
}

// Example: with 1 minute set, Start makes FTimeLeft 60, and the 60th tick takes it to 0, reloads
// 60 and calls TimeUp. FTimeLeft starts at INT_MAX, so the count only becomes meaningful once
// btnStartClick has reset it.
void TfrmReminder::TimerTick()
{
    --FTimeLeft;
    if (FTimeLeft <= 0) {
        // Reloaded before TimeUp, which reloads it again after its callbacks, so the next period
        // is whole either way.
        FTimeLeft = spnTime->Value() * 60;
        TimeUp();
    }
    // The base turns green while the timer runs and grey once TimeUp has stopped it.
    QPalette p = spnTime->palette();
    p.setColor(QPalette::Base, TimerEnabled() ? QColor(198, 231, 198) : QColor(Qt::lightGray));
    spnTime->setPalette(p);
    UpdateCaption();
    // The advance callback sees the count already updated for this second.
    if (FAdvance) FAdvance(this);
}

void TfrmReminder::TimeUp()
{
    // The timer stops for run-once, and also whenever sleep is chosen, so sleep is not repeated
    // every period. The beep, the callback and the text all run before the chosen power action.
    if (chkRunOnce->isChecked() || radSleep->isChecked()) Timer->stop();
    if (chkBeep->isChecked()) BeepMelody();
    if (FTimeUp) FTimeUp(this);
    FTimeLeft = spnTime->Value() * 60;
    ShowReminderText();
    if (radExecute->isChecked()) {
        // A blank or whitespace-only path gives an error box instead of an attempt to execute.
        if (edtPath->Path().trimmed().isEmpty())
            MessageError(QStringLiteral("Reminder time is up!\r\nNo file to execute!"));
        else
            OpenFile();
    } else if (radSleep->isChecked()) {
        SystemSleep(false);
    } else if (radShutdown->isChecked()) {
        ShutDownWindows(true, false);
    }
}

// A false return only beeps. A thrown Exception shows its message. In both cases the timer keeps
// running or stays stopped as before.
void TfrmReminder::OpenFile()
{
    try {
        if (!ExecuteFile(edtPath->Path())) BeepError();
    } catch (const Exception& e) {
        // The application's error box; the timer keeps its state.
        MessageError(e.Message());
    }
}

// The desktop path is used only when a drawing form exists, its handle is allocated, and that
// window is mapped.
void TfrmReminder::ShowReminderText()
{
    const QString text = QStringLiteral("Reminder!");
    TDrawingForm* desk = TDrawingForm::Current();
    if (desk && desk->HandleAllocated() && IsWindowMapped(desk->Handle())) {
        DrawTextOnDesktop(10, 10, text, QStringLiteral("Arial"), 30, kReminderColor);
        return;
    }
    // No desktop window to draw on: a click-through window for a few seconds.
    delete FTextWindow.data();
    auto* w = new QLabel(text);
    w->setObjectName(QStringLiteral("lblReminderText"));
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                      Qt::WindowDoesNotAcceptFocus);
    // Translucent background with 30-point text, so only the coloured text shows at the screen's
    // top-left corner plus 10,10.
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(30);
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(153, 51, 0));
    w->setPalette(p);
    w->adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    w->move(origin + QPoint(10, 10));
    w->show();
    FTextWindow = w;
    // The single-shot is bound to the label, so it never fires for a label that was deleted
    // earlier.
    QTimer::singleShot(kTextWindowMs, w, [w] { w->close(); });
}

// The execute group and its controls are enabled only while "Execute a file" is chosen.
void TfrmReminder::UpdateRadios()
{
    const bool on = radExecute->isChecked();
    grpExecute->setEnabled(on);
    edtPath->SetEnabled(on);
    btnExecuteNow->setEnabled(on);
}

// Start then reset, so each start counts from the spin box value.
void TfrmReminder::btnStartClick()
{
    Timer->start();
    btnResetClick();
}

void TfrmReminder::btnStopClick()
{
    Timer->stop();
    UpdateCaption();
}

void TfrmReminder::btnResetClick()
{
    FTimeLeft = spnTime->Value() * 60;
    // Restarting an active timer puts the next tick a full second away.
    if (Timer->isActive()) Timer->start();  // the current second begins anew
    UpdateCaption();
}

// Also restarts the count-down, even when no path is given.
void TfrmReminder::btnExecuteNowClick()
{
    btnResetClick();
    if (edtPath->Path().trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("No file path specified."));
        return;
    }
    OpenFile();
}

// The entry's Create, Free and ShowModal act on the global frmReminder.
void RegisterReminderWindow()
{
    RShellWindow e;
    e.Create = [] {
        // A second Create keeps the existing window.
        if (frmReminder) return;
        frmReminder = new TfrmReminder(nullptr);
        frmReminder->LoadFormState();
        frmReminder->Initialize(
            [](QObject*) {
                if (frmVelora) frmVelora->OnReminderTimeUp();
            },
            [](QObject*) {
                // The advance callback reads the global window rather than its sender and passes
                // the seconds left.
                if (frmVelora && frmReminder) frmVelora->OnAdvance(frmReminder->TimeLeft());
            });
    };
    e.Free = [] {
        // The global is cleared before freeing, so the callbacks that test frmReminder see no
        // window during destruction.
        TfrmReminder* f = frmReminder;
        frmReminder = nullptr;
        if (f) TQuillForm::Free(f);
    };
    e.ShowModal = [](std::function<void()> Done) {
        // Shown modelessly: Done runs at once.
        if (frmReminder) {
            frmReminder->show();
            frmReminder->raise();
            frmReminder->activateWindow();
        }
        // Done runs at once even when no window exists, so callers waiting on it are not held up.
        if (Done) Done();
    };
    RegisterShellWindow(swReminder, std::move(e));
}
