/*
 * Holds the news-and-updates interface built around the shared Updater object: a notifier window
 * (TFrmUpdater), its settings dialog (TfrmUpdaterSettings), an editor for news records
 * (TfrmRecEditor) and internet connectivity checks. The notifier installs callbacks on Updater
 * when it is built and clears them when it is destroyed, so the updater drives the log, the status
 * line and when the window is shown. The settings dialog copies Updater's fields into its controls
 * when created and writes them back on Apply, which also runs when the dialog is destroyed.
 * RegisterUpdater creates the updater, registers the window and gives the main window its
 * CheckForNews hook.
 */
#include "FormUpdater.h"

#include "InternetLabel.h"
#include "MainForm.h"
#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "Platform/MainThread.h"
#include "Platform/Network.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/RichLog.h"
#include "ShellWindows.h"
#include "Vcl/Spin.h"
#include "uInitialization.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

namespace {

QPushButton* Button(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    return b;
}

// A tab of Pages holding a column of buttons (object name, caption), which
// come back in that order.
std::vector<QPushButton*> ButtonTab(QTabWidget* Pages, QWidget*& Tab, const QString& Name, const QString& Title,
                                    std::initializer_list<std::pair<QString, QString>> Buttons)
{
    // The tab widget is returned through Tab, and the buttons come back in the order given in
    // Buttons; callers pick them out by position.
    Tab = new QWidget(Pages);
    Tab->setObjectName(Name);
    auto* column = new QVBoxLayout(Tab);
    std::vector<QPushButton*> out;
    for (const auto& [name, caption] : Buttons) {
        out.push_back(Button(name, caption, Tab));
        column->addWidget(out.back());
    }
    column->addStretch();
    Pages->addTab(Tab, Title);
    return out;
}

// An invalid Fore leaves the text colour unchanged; Opaque decides whether the background colour
// is painted at all.
void Paint(QLabel* Label, const QColor& Back, const QColor& Fore, bool Opaque)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::Window, Back);
    if (Fore.isValid()) p.setColor(QPalette::WindowText, Fore);
    Label->setPalette(p);
    Label->setAutoFillBackground(Opaque);
}

// The live settings dialog, set by its constructor and cleared by its destructor.
TfrmUpdaterSettings* gSettings = nullptr;

}  // namespace

QString ProgramVersion3()
{
    const QStringList given = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        const QString p = i < given.size() ? given[i].trimmed() : QString();
        parts << (p.isEmpty() ? QStringLiteral("0") : p);
    }
    return parts.join(QLatin1Char('.'));
}

namespace {

void FetchConnectivity(const QString& Url, std::weak_ptr<void> Alive, std::function<void(bool)> Done)
{
    // The request runs on a detached thread so the interface stays responsive; the thread holds
    // its own copies of Url, Alive and Done.
    std::thread([Url, Alive, Done] {
        HttpRequest req;
        req.Url = Url;
        req.MaxBodySize = 4 * 1024 * 1024;
        req.TotalTimeoutMs = 30000;
        const HttpResponse r = HttpGet(req);
        // The site counts as reachable only with no transport error, status 200 and a non-empty
        // body; any other status or an empty page counts as a failure.
        const bool ok = r.Error.isEmpty() && r.StatusCode == 200 && !r.Body.isEmpty();
        // The result is handed back to the main thread, and Done is skipped once Alive has
        // expired, so the object holding the shared pointer may be destroyed while the request is
        // in flight.
        QueueOnMainThread([Alive, Done, ok] {
            if (!Alive.expired()) Done(ok);
        });
    }).detach();
}

}  // namespace

void CheckInternetConnection(const QString& Url, std::weak_ptr<void> Alive, std::function<void(const QString&)> Done)
{
    // Without a network connection, Done runs at once, before this function returns, and no
    // request is sent.
    if (!NetworkState().Connected()) {
        Done(QStringLiteral("The computer cannot access the Internet. Please check your Internet connection."));
        return;
    }
    FetchConnectivity(Url, Alive, [Done](bool Ok) {
        Done(Ok ? QStringLiteral("The program CAN access the Internet.")
                : QStringLiteral("The program cannot access the Internet.  Please check your antivirus/firewall."));
    });
}

// Works like CheckInternetConnection but reports a plain yes or no; offline, Done(false) also runs
// before the function returns.
void CheckInternetReachable(const QString& Url, std::weak_ptr<void> Alive, std::function<void(bool)> Done)
{
    if (!NetworkState().Connected()) {
        Done(false);
        return;
    }
    FetchConnectivity(Url, Alive, std::move(Done));
}

/* ------------------------------------------------------------- notifier */

TFrmUpdater::TFrmUpdater(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    // Every handler below reads the global Updater, so this window cannot be built without it.
    Assert(Updater != nullptr, QStringLiteral("Updater not created! Create the global Updater before showing this form."));
    setObjectName(QStringLiteral("FrmUpdater"));
    setWindowTitle(QStringLiteral("News & Updates"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    lblConnectError = new QLabel(this);
    lblConnectError->setObjectName(QStringLiteral("lblConnectError"));
    lblConnectError->setWordWrap(true);
    // Light red and opaque; shown only when the updater reports a connection error.
    Paint(lblConnectError, QColor(255, 208, 208), QColor(), true);
    lblConnectError->hide();
    layout->addWidget(lblConnectError);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);

    tabUpdates = new QWidget(PageControl);
    tabUpdates->setObjectName(QStringLiteral("tabUpdates"));
    auto* u = new QVBoxLayout(tabUpdates);
    lblStatus = new QLabel(tabUpdates);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->hide();
    u->addWidget(lblStatus);
    Log = new TRichLog(tabUpdates);
    Log->setObjectName(QStringLiteral("Log"));
    Log->SetVerbosity(lvrInfos);
    u->addWidget(Log, 1);
    LogVerb = new QComboBox(tabUpdates);
    LogVerb->setObjectName(QStringLiteral("LogVerb"));
    // The item's index is used as the verbosity value: it is passed straight to SetVerbosityAsInt
    // and set from int(lvrInfos), so the items must follow the numeric order of the verbosity
    // levels.
    LogVerb->addItems({QStringLiteral("Verbose"), QStringLiteral("Hints"), QStringLiteral("Info"),
                       QStringLiteral("Important"), QStringLiteral("Warnings"), QStringLiteral("Errors")});
    LogVerb->setCurrentIndex(int(lvrInfos));
    LogVerb->hide();
    connect(LogVerb, &QComboBox::currentIndexChanged, this, [this](int i) { Log->SetVerbosityAsInt(i); });
    u->addWidget(LogVerb);
    auto* bottom = new QHBoxLayout;
    // Placeholder text that ShowNews replaces before the constructor returns.
    lblVersion = new QLabel(QStringLiteral("You are running v0.0.0.00"), tabUpdates);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    bottom->addWidget(lblVersion, 1);
    auto* links = new QVBoxLayout;
    lblRelHistory = new TInternetLabel(tabUpdates);
    lblRelHistory->setObjectName(QStringLiteral("lblRelHistory"));
    lblRelHistory->setText(QStringLiteral("Release history"));
    lblDownload = new TInternetLabel(tabUpdates);
    lblDownload->setObjectName(QStringLiteral("lblDownload"));
    lblDownload->setText(QStringLiteral("Download the update"));
    links->addWidget(lblRelHistory);
    links->addWidget(lblDownload);
    bottom->addLayout(links);
    btnSettings = Button(QStringLiteral("btnSettings"), QStringLiteral("Settings"), tabUpdates);
    btnCheck = Button(QStringLiteral("btnCheck"), QStringLiteral("Check for news"), tabUpdates);
    bottom->addWidget(btnSettings);
    bottom->addWidget(btnCheck);
    u->addLayout(bottom);
    PageControl->addTab(tabUpdates, QStringLiteral("Updates"));

    // Diagnostics, shown by ShowDemoTab only.
    const std::vector<QPushButton*> demo =
        ButtonTab(PageControl, tabDemo, QStringLiteral("tabDemo"), QStringLiteral("Demo"),
                  {{QStringLiteral("btnIsTime"), QStringLiteral("IsTimeToCheckAgain")},
                   {QStringLiteral("btnNewVer"), QStringLiteral("NewVersionFound")},
                   {QStringLiteral("btnDelay3"), QStringLiteral("CheckForNewsDelay(3)")},
                   {QStringLiteral("btnToday"), QStringLiteral("CheckForNewsToday")}});
    QPushButton *btnIsTime = demo[0], *btnNewVer = demo[1], *btnDelay3 = demo[2], *btnToday = demo[3];
    const std::vector<QPushButton*> editor =
        ButtonTab(PageControl, tabRecEditor, QStringLiteral("tabRecEditor"), QStringLiteral("Record editor"),
                  {{QStringLiteral("btnCreateNews"), QStringLiteral("Create news file")},
                   {QStringLiteral("btnShowSettings"), QStringLiteral("Show Updater Settings")}});
    QPushButton *btnCreate = editor[0], *btnShowSettings = editor[1];
    // Indices 1 and 2 are the Demo and Record editor tabs, by the order they were added;
    // ShowDemoTab shows them again using the same indices.
    PageControl->setTabVisible(1, false);
    PageControl->setTabVisible(2, false);

    connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
    connect(btnSettings, &QPushButton::clicked, this, [this] { btnSettingsClick(); });
    connect(btnIsTime, &QPushButton::clicked, this, [this] {
        Log->Clear();
        Log->AddInfo(QStringLiteral("Last succesful check for updates: ") +
                     QDateTimeFromDateTime(Updater->LastUpdate).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        Log->AddInfo(Updater->IsTimeToCheckAgain() ? QStringLiteral("IsTimeToCheckAgain: Yes") : QStringLiteral("IsTimeToCheckAgain: No"));
        PageControl->setCurrentWidget(tabUpdates);
    });
    connect(btnNewVer, &QPushButton::clicked, this, [this] {
        Log->AddInfo(Updater->NewVersionFound(ProgramVersion3()) ? QStringLiteral("NewVersionFound") : QStringLiteral("No NewVersionFound"));
        PageControl->setCurrentWidget(tabUpdates);
    });
    connect(btnDelay3, &QPushButton::clicked, this, [this] {
        Log->Clear();
        Log->AddInfo(QStringLiteral("CheckForNews Delay: 3sec"));
        // Delay and When are changed on the shared Updater and stay changed after the click.
        Updater->Delay = 3;
        Updater->When = cwStartUp;
        Updater->CheckForNews();
    });
    connect(btnToday, &QPushButton::clicked, this, [this] {
        PageControl->setCurrentWidget(tabUpdates);
        Log->Clear();
        Log->AddVerb(QStringLiteral("CheckForNews Today"));
        Updater->Delay = 1;
        Updater->When = cwHours;
        // The check is started even when one was already done today; the log only notes that fact.
        if (!Updater->IsTimeToCheckAgain()) Log->AddInfo(QStringLiteral("Already checked for news today."));
        Updater->CheckForNews();
    });
    connect(btnCreate, &QPushButton::clicked, this, [this] { TfrmRecEditor::CreateFormModal(this); });
    connect(btnShowSettings, &QPushButton::clicked, this, [] { TfrmUpdaterSettings::CreateModal(); });

    // The callbacks are installed before the first ShowNews; each link is hidden when its URL is
    // empty.
    Hook();
    lblDownload->SetLink(Updater->URLDownload);
    lblDownload->setVisible(!Updater->URLDownload.isEmpty());
    lblRelHistory->SetLink(Updater->URLRelHistory);
    lblRelHistory->setVisible(!Updater->URLRelHistory.isEmpty());
    // The error panel shows the outcome of the updater's last check; no new check is started here.
    lblConnectError->setVisible(Updater->ConnectionError);
    Log->Clear();
    ShowNews();
    resize(520, 380);
}

TFrmUpdater::~TFrmUpdater() { DoDestroy(); }

// The callbacks capture this, so they have to be cleared before the window goes away.
void TFrmUpdater::FormDestroy() { Unhook(); }

void TFrmUpdater::Hook()
{
    Updater->OnUpdateStart = [this](QObject*) {
        lblConnectError->hide();
        lblStatus->show();
        SetStatus(QStringLiteral("Checking for news..."), QColor(255, 120, 0), QColor(), true);
        // repaint, rather than update, paints the status at once instead of on the event loop's
        // next pass.
        lblStatus->repaint();
        Log->AddVerb(QStringLiteral("Checking for news..."));
    };
    Updater->OnHasNews = [this](QObject*) {
        lblStatus->show();
        QString text = QStringLiteral("We have news for you!");
        Log->AddImpo(text);
        ShowNews();
        // The forced marker is added to the status line only, after the log has received the plain
        // text.
        if (Updater->ForceNewsFound) text += QStringLiteral(" (BT: Forced)");
        SetStatus(text, QColor(0, 207, 0), QColor(0, 0, 128), true);
        // News shows the window if it is hidden, just as a connection error does.
        ShowFromEvent();
    };
    Updater->OnNoNews = [this](QObject*) {
        lblStatus->show();
        SetStatus(QStringLiteral("No news today."), QColor(), QColor(), false);
    };
    Updater->OnConnectError = [this](QObject*, const QString& Msg) {
        lblConnectError->setText(Msg);
        lblConnectError->show();
        lblStatus->hide();
        Log->AddError(Msg);
        ShowFromEvent();
    };
    Updater->OnUpdateEnd = [this](QObject*) {
        Log->AddVerb(QStringLiteral("End updater"));
        // Only a check started by btnCheckClick holds FBusy; for that check the busy cursor ends,
        // the button is enabled again and the news is shown once more. Checks started elsewhere
        // leave the window as it is.
        if (FBusy) {
            FBusy.reset();
            btnCheck->setEnabled(true);
            ShowNews();
        }
    };
}

void TFrmUpdater::Unhook()
{
    // Updater may already be freed at shutdown, and then there is nothing to clear.
    if (!Updater) return;
    Updater->OnUpdateStart = nullptr;
    Updater->OnUpdateEnd = nullptr;
    Updater->OnHasNews = nullptr;
    Updater->OnNoNews = nullptr;
    Updater->OnConnectError = nullptr;
}

void TFrmUpdater::SetStatus(const QString& Text, const QColor& Back, const QColor& Fore, bool Opaque)
{
    lblStatus->setText(Text);
    // Invalid colours fall back to the form's own window and text colours, so passing QColor() for
    // both with Opaque false looks like a plain label.
    Paint(lblStatus, Back.isValid() ? Back : palette().color(QPalette::Window), Fore.isValid() ? Fore : palette().color(QPalette::WindowText),
          Opaque);
}

void TFrmUpdater::ShowFromEvent()
{
    // A window that is already visible is left alone, so repeated events do not open it again.
    if (!isVisible()) TAppData::ShowModal(this);
}

void TFrmUpdater::ShowNews()
{
    const RNews& n = Updater->NewsRec;
    QString text = QStringLiteral("You are running version ") + ProgramVersion3() + QStringLiteral("\r\n") +
                   QStringLiteral("Online version is ") + n.AppVersion;
    if (n.CriticalUpd) text += QStringLiteral("\r\n") + QStringLiteral("CRITICAL UPDATE!");
    lblVersion->setText(text);
    // Each call appends the headline and body to the log, so the constructor and every news result
    // add an entry.
    Log->AddMsg(n.NewsHeadline + QStringLiteral("\n") + n.NewsBody);
    // The version line turns light red while a newer version is online; otherwise its background
    // painting is switched off again.
    if (Updater->NewVersionFound(ProgramVersion3()))
        Paint(lblVersion, QColor(255, 208, 208), QColor(), true);
    else
        lblVersion->setAutoFillBackground(false);
}

void TFrmUpdater::ShowDemoTab()
{
    PageControl->setTabVisible(1, true);
    PageControl->setTabVisible(2, true);
    LogVerb->show();
    // Verbose in diagnostics mode, set through the combo box so the log follows its change signal.
    LogVerb->setCurrentIndex(int(lvrVerbose));
}

void TFrmUpdater::btnCheckClick()
{
    Log->Clear();
    Log->AddVerb(QStringLiteral("Forced GetNews"));
    // Delay is set to 1 even when a check is already running and this click does nothing more.
    Updater->Delay = 1;
    // A check that is already running is left alone, and the button stays enabled.
    if (Updater->Busy()) return;
    btnCheck->setEnabled(false);
    // The busy cursor lasts until OnUpdateEnd resets FBusy.
    FBusy = TCursorGuard::CursorBusy();
    // When GetNews returns false, the cursor and the button are restored here instead of waiting
    // for OnUpdateEnd.
    if (!Updater->GetNews()) {
        FBusy.reset();
        btnCheck->setEnabled(true);
    }
}

void TFrmUpdater::btnSettingsClick() { TfrmUpdaterSettings::CreateModal(); }

/* ------------------------------------------------------------- settings */

TfrmUpdaterSettings::TfrmUpdaterSettings(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    Assert(Updater != nullptr, QStringLiteral("Updater not created! Create the global Updater before showing this form."));
    setObjectName(QStringLiteral("frmUpdaterSettings"));
    setWindowTitle(QStringLiteral("Updater settings"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    // Registers this as the current settings dialog; the destructor clears the pointer only if no
    // newer dialog has replaced it.
    gSettings = this;

    auto* layout = new QVBoxLayout(this);
    Contents = new QWidget(this);
    // The content panel is named Container; CreateParented moves it onto another page and leaves
    // the form itself hidden.
    Contents->setObjectName(QStringLiteral("Container"));
    layout->addWidget(Contents);
    auto* c = new QVBoxLayout(Contents);
    lblPrivacy = new QLabel(QStringLiteral("Privacy notice: The program only downloads data from our website.\r\nNo personal data is sent to our server!"),
                            Contents);
    lblPrivacy->setObjectName(QStringLiteral("lblPrivacy"));
    lblPrivacy->hide();
    c->addWidget(lblPrivacy);

    auto* grpInternet = new QGroupBox(QStringLiteral("Internet connection"), Contents);
    grpInternet->setObjectName(QStringLiteral("grpInternet"));
    auto* gi = new QVBoxLayout(grpInternet);
    chkConnectFail = new QCheckBox(QStringLiteral("Warn when the program cannot connect to Internet"), grpInternet);
    chkConnectFail->setObjectName(QStringLiteral("chkConnectFail"));
    chkConnectFail->setChecked(true);
    btnCheckInternet = Button(QStringLiteral("btnCheckInternet"), QStringLiteral("Check Internet Connection"), grpInternet);
    gi->addWidget(chkConnectFail);
    gi->addWidget(btnCheckInternet, 0, Qt::AlignLeft);
    c->addWidget(grpInternet);

    auto* grpUpdates = new QGroupBox(QStringLiteral("Updates"), Contents);
    grpUpdates->setObjectName(QStringLiteral("grpUpdates"));
    auto* gu = new QVBoxLayout(grpUpdates);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Check for news"), grpUpdates));
    cmbWhen = new QComboBox(grpUpdates);
    cmbWhen->setObjectName(QStringLiteral("cmbWhen"));
    cmbWhen->addItems({QStringLiteral("Never"), QStringLiteral("When the program starts"), QStringLiteral("Every...")});
    row->addWidget(cmbWhen);
    spnHours = new TSpinEdit(grpUpdates);
    spnHours->setObjectName(QStringLiteral("spnHours"));
    spnHours->setRange(1, 100);
    spnHours->SetValue(24);
    row->addWidget(spnHours);
    lblHours = new QLabel(QStringLiteral("hours"), grpUpdates);
    lblHours->setObjectName(QStringLiteral("lblHours"));
    row->addWidget(lblHours);
    row->addStretch();
    gu->addLayout(row);
    chkForceNews = new QCheckBox(QStringLiteral("Force ThereAreNewsOnline"), grpUpdates);
    chkForceNews->setObjectName(QStringLiteral("chkForceNews"));
    chkForceNews->hide();
    gu->addWidget(chkForceNews);
    c->addWidget(grpUpdates);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = Button(QStringLiteral("btnOK"), QStringLiteral("OK"), this);
    btnApply = Button(QStringLiteral("btnApply"), QStringLiteral("Apply"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnApply);
    layout->addLayout(buttons);

    // cmbWhen's index is used as the TCheckWhen value (compared with cwHours and cwNever and cast
    // back in Apply), so the list must keep exactly these three entries in this order.
    Assert(cmbWhen->count() == 3, QStringLiteral("cmbWhen.Count <> TCheckWhen"));
    // The forced-news box is only for beta testers; for everyone else it stays hidden and
    // unchecked, so Apply writes false.
    const bool beta = AppData && AppData->BetaTesterMode();
    chkForceNews->setVisible(beta);
    cmbWhen->setCurrentIndex(int(Updater->When));
    spnHours->SetValue(Updater->CheckEvery);
    chkForceNews->setChecked(beta && Updater->ForceNewsFound);
    chkConnectFail->setChecked(Updater->ShowConnectFail);
    UpdateControlStates();
    // From here on WhenChanged may warn; loading the values above does not count as a change made
    // by the user.
    FLoading = false;

    connect(cmbWhen, &QComboBox::currentIndexChanged, this, [this] { WhenChanged(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { close(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(btnCheckInternet, &QPushButton::clicked, this, [this] { btnCheckInternetClick(); });
    installEventFilter(this);
    // Every child gets the filter, so a close key pressed in any control closes the dialog.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

TfrmUpdaterSettings::~TfrmUpdaterSettings()
{
    DoDestroy();
    if (gSettings == this) gSettings = nullptr;
}

void TfrmUpdaterSettings::FormDestroy()
{
    // After CreateParented, Contents may sit on another page; it is taken back so that it is
    // destroyed with this form and does not outlive it.
    if (Contents->parentWidget() != this) {
        Contents->setParent(this);
        layout()->addWidget(Contents);
    }
    // Apply runs on every destruction, so closing with OK, the title bar or a close key all store
    // the values.
    Apply();
}

TfrmUpdaterSettings* TfrmUpdaterSettings::CreateModal()
{
    TAppData::RaiseIfStillInitializing();
    // Owned by the main window and freed when it closes (caFree).
    auto* f = new TfrmUpdaterSettings(ApplicationMainForm());
    f->LoadFormState();
    TAppData::ShowModal(f);
    return f;
}

TfrmUpdaterSettings* TfrmUpdaterSettings::CreateParented(QWidget* Container)
{
    TAppData::RaiseIfStillInitializing();
    auto* f = new TfrmUpdaterSettings(ApplicationMainForm());
    // Only the content panel appears, inside Container; the form stays hidden, and OK is hidden
    // because there is no dialog to close.
    f->Contents->setParent(Container);
    if (Container->layout()) Container->layout()->addWidget(f->Contents);
    f->Contents->show();
    f->btnOK->hide();
    return f;
}

void TfrmUpdaterSettings::UpdateControlStates()
{
    const bool every = cmbWhen->currentIndex() == cwHours;
    spnHours->setEnabled(every);
    lblHours->setEnabled(every);
    const bool never = cmbWhen->currentIndex() == cwNever;
    lblPrivacy->setVisible(never);
    // Choosing Never caps the hour count at 24: 72 becomes 24, and values up to 24 stay as they
    // are.
    if (never && spnHours->Value() > 24) spnHours->SetValue(24);
}

void TfrmUpdaterSettings::WhenChanged()
{
    UpdateControlStates();
    // The warning appears only when the user switches to Never, not while values are being loaded.
    if (!FLoading && cmbWhen->currentIndex() == cwNever)
        MessageWarning(QStringLiteral("Are you really really sure you want to disable the updater?\r\nYou will miss not only information "
                                      "about new features and discounts, but also information about critical updates!"));
}

void TfrmUpdaterSettings::Apply()
{
    UpdateControlStates();
    // Control states are updated even when the updater is already gone; in that case nothing is
    // stored.
    if (!Updater) return;
    // qBound turns a missing selection (-1) into Never (0).
    Updater->When = TCheckWhen(qBound(0, cmbWhen->currentIndex(), 2));
    Updater->CheckEvery = spnHours->Value();
    Updater->ForceNewsFound = chkForceNews->isChecked();
    Updater->ShowConnectFail = chkConnectFail->isChecked();
    // Save errors are logged rather than thrown, because Apply also runs from FormDestroy.
    try {
        Updater->Save();
    } catch (const std::exception& e) {
        if (AppData) AppData->LogError(QStringLiteral("Updater.Save failed: ") + QString::fromUtf8(e.what()));
    }
}

void TfrmUpdaterSettings::btnCheckInternetClick()
{
    // The title shows the check is in progress right away through repaint; SetShownTitle later
    // replaces it with the result.
    setWindowTitle(QStringLiteral("Checking......."));
    repaint();
    btnCheckInternet->setEnabled(false);
    // ConnectivityUrl, when it is set, replaces the product's connectivity address.
    const QString url = ConnectivityUrl ? ConnectivityUrl() : ProductConnectivityUrl();
    // FAlive ties the callback to this form, so the result is dropped if the form is freed first;
    // offline, the callback runs before this call returns.
    CheckInternetConnection(url, FAlive, [this](const QString& Msg) {
        btnCheckInternet->setEnabled(true);
        SetShownTitle(this, Msg);
        MessageInfo(Msg);
    });
}

bool TfrmUpdaterSettings::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses in widgets of this window count, so a close key pressed in Contents after
    // CreateParented moved it into another window does not close the hidden form.
    if (IsCloseKeyPress(Event) && Watched->isWidgetType() && static_cast<QWidget*>(Watched)->window() == this) {
        close();
        return true;
    }
    return TQuillForm::eventFilter(Watched, Event);
}

/* --------------------------------------------------------------- editor */

TfrmRecEditor::TfrmRecEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmRecEditor"));
    setWindowTitle(QStringLiteral("News & Updates Editor"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("NewsID"), this));
    spnNewsID = new TSpinEdit(this);
    spnNewsID->setObjectName(QStringLiteral("spnNewsID"));
    // The NewsID and Show counts accept values from 1 to 1000000.
    spnNewsID->setRange(1, 1000000);
    spnNewsID->SetValue(1);
    top->addWidget(spnNewsID);
    top->addWidget(new QLabel(QStringLiteral("Target"), this));
    cmbTarget = new QComboBox(this);
    cmbTarget->setObjectName(QStringLiteral("cmbTarget"));
    // The combo's index is stored as TargetUser, so the order of NewsTargetGroups defines the
    // stored values.
    cmbTarget->addItems(NewsTargetGroups());
    top->addWidget(cmbTarget);
    top->addWidget(new QLabel(QStringLiteral("Show"), this));
    spnShow = new TSpinEdit(this);
    spnShow->setObjectName(QStringLiteral("spnShow"));
    spnShow->setRange(1, 1000000);
    spnShow->SetValue(1);
    top->addWidget(spnShow);
    top->addWidget(new QLabel(QStringLiteral("time(s)"), this));
    top->addStretch();
    layout->addLayout(top);

    auto* ver = new QHBoxLayout;
    ver->addWidget(new QLabel(QStringLiteral("Version:"), this));
    edtVersion = new QLineEdit(this);
    edtVersion->setObjectName(QStringLiteral("edtVersion"));
    edtVersion->setPlaceholderText(QStringLiteral("Online version (14.4.0)"));
    ver->addWidget(edtVersion);
    chkCritical = new QCheckBox(QStringLiteral("Critical update"), this);
    chkCritical->setObjectName(QStringLiteral("chkCritical"));
    chkBeta = new QCheckBox(QStringLiteral("Is beta version"), this);
    chkBeta->setObjectName(QStringLiteral("chkBeta"));
    ver->addWidget(chkCritical);
    ver->addWidget(chkBeta);
    layout->addLayout(ver);

    auto* grpNews = new QGroupBox(QStringLiteral("News"), this);
    grpNews->setObjectName(QStringLiteral("grpNews"));
    auto* gn = new QVBoxLayout(grpNews);
    edtHeadline = new QLineEdit(grpNews);
    edtHeadline->setObjectName(QStringLiteral("edtHeadline"));
    edtHeadline->setPlaceholderText(QStringLiteral("Text headline"));
    mmoBody = new QPlainTextEdit(grpNews);
    mmoBody->setObjectName(QStringLiteral("mmoBody"));
    gn->addWidget(edtHeadline);
    gn->addWidget(mmoBody, 1);
    layout->addWidget(grpNews, 1);
    edtComment = new QLineEdit(this);
    edtComment->setObjectName(QStringLiteral("edtComment"));
    edtComment->setPlaceholderText(QStringLiteral("Comments"));
    layout->addWidget(edtComment);

    auto* buttons = new QHBoxLayout;
    btnSave = Button(QStringLiteral("btnSave"), QStringLiteral("Save"), this);
    btnLoad = Button(QStringLiteral("btnLoad"), QStringLiteral("Load"), this);
    btnCopy = Button(QStringLiteral("btnCopy"), QStringLiteral("Copy"), this);
    btnClose = Button(QStringLiteral("btnClose"), QStringLiteral("Close"), this);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnLoad);
    buttons->addWidget(btnCopy);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(btnLoad, &QPushButton::clicked, this, [this] { LoadClick(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { CopyClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    resize(560, 400);
}

TfrmRecEditor::~TfrmRecEditor() { DoDestroy(); }

// The default news file lives in the application folder.
QString TfrmRecEditor::DefaultFile() { return TAppDataCore::AppFolder() + QString::fromLatin1(kDefaultNewsFile); }

TfrmRecEditor* TfrmRecEditor::CreateFormModal(QWidget* ParentForm)
{
    TAppData::RaiseIfStillInitializing();
    auto* f = new TfrmRecEditor(ParentForm);
    f->LoadFormState();
    // The target starts at the first group; loading the default file, when it exists, then sets
    // every control.
    f->cmbTarget->setCurrentIndex(0);
    if (QFileInfo::exists(DefaultFile())) f->LoadFile(DefaultFile());
    TAppData::ShowModal(f);
    return f;
}

RNews TfrmRecEditor::RecordFromControls() const
{
    RNews n;
    n.Comment = edtComment->text();
    n.AppVersion = edtVersion->text();
    n.NewsHeadline = edtHeadline->text();
    // The edit box uses \n while the record keeps \r\n; for example, "a\nb" is stored as "a\r\nb".
    n.NewsBody = mmoBody->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    n.NewsID = spnNewsID->Value();
    // No selection (-1) is stored as 0.
    n.TargetUser = uint8_t(qMax(0, cmbTarget->currentIndex()));
    n.CriticalUpd = chkCritical->isChecked();
    n.ShowCounter = spnShow->Value();
    n.IsBetaVers = chkBeta->isChecked();
    return n;
}

void TfrmRecEditor::ControlsFromRecord(const RNews& News)
{
    edtComment->setText(News.Comment);
    edtVersion->setText(News.AppVersion);
    edtHeadline->setText(News.NewsHeadline);
    // Turns the record's \r\n back into \n for the edit box.
    mmoBody->setPlainText(QString(News.NewsBody).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    spnNewsID->SetValue(News.NewsID);
    // A target from a file that is out of range is clamped into the list; for example, 9 with four
    // groups selects the last group.
    cmbTarget->setCurrentIndex(qBound(0, int(News.TargetUser), cmbTarget->count() - 1));
    chkCritical->setChecked(News.CriticalUpd);
    spnShow->SetValue(News.ShowCounter);
    chkBeta->setChecked(News.IsBetaVers);
}

void TfrmRecEditor::SaveClick()
{
    // Save writes to the file loaded last, or to the default file if none was loaded.
    if (FFile.isEmpty()) FFile = DefaultFile();
    try {
        RecordFromControls().SaveTo(FFile);
    } catch (const std::exception& e) {
        // A failed save shows the error and skips the success message.
        MessageError(QString::fromUtf8(e.what()));
        return;
    }
    MessageInfo(QStringLiteral("File saved as ") + FFile);
}

bool TfrmRecEditor::LoadFile(const QString& FileName)
{
    RNews n;
    if (!n.LoadFrom(FileName)) {
        MessageError(QStringLiteral("Cannot load: not a valid QuillUpdater news file (signature/version mismatch)."));
        return false;
    }
    ControlsFromRecord(n);
    // The file name is kept only after a successful load, so a failed load does not change where
    // later saves go.
    FFile = FileName;
    return true;
}

void TfrmRecEditor::LoadClick()
{
    QString file = DefaultFile();
    // The prompt starts at the default file; cancelling leaves everything unchanged.
    if (!PromptToLoadFile(file, QStringLiteral("INI file|*.ini"))) return;
    LoadFile(file);
}

void TfrmRecEditor::CopyClick()
{
    // Copies the default file's path, not its contents.
    if (!StringToClipboard(DefaultFile(), 20)) MessageWarning(QStringLiteral("Could not copy to clipboard."));
}

/* --------------------------------------------------------- registration */

void RegisterUpdater()
{
    RShellWindow e;
    e.Create = [] {
        // There is only one updater: calling Create again does nothing.
        if (Updater) return;
        auto* u = new TUpdater(ProductNewsUrl());
        u->URLDownload = ProductDownloadUrl();
        u->URLRelHistory = ProductHistoryUrl();
        // Create ends by asking the new updater to check for news.
        u->CheckForNews();
    };
    e.Free = [] { delete Updater; };
    e.Save = [] {
        if (Updater) Updater->Save();
    };
    e.ShowModal = [](std::function<void()> Done) {
        // Without an updater, Done still runs at once, so the caller's sequence continues.
        if (!Updater) {
            if (Done) Done();
            return;
        }
        auto* f = new TFrmUpdater(ApplicationMainForm());
        f->LoadFormState();
        // Done runs when the window closes, however it is closed.
        if (Done) QObject::connect(f, &TQuillForm::Closed, f, [Done](TCloseAction) { Done(); });
        TAppData::ShowModal(f);
    };
    RegisterShellWindow(swUpdater, std::move(e));
    // The main window's hook returns false when no updater exists, and true after asking the
    // updater to check.
    TfrmVelora::CheckForNews = [] {
        if (!Updater) return false;
        Updater->CheckForNews();
        return true;
    };
}
