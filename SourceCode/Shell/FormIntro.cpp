/*
 * First-run dialog with a welcome, hints that expand on click, and two steps in one panel. Next
 * may start a connectivity check for the online images, and it either records the My Pictures
 * choice or loads the default playlist. It then swaps the playlist question for the interface
 * choice, and that choice switches the main window's interface at once. The window closes only
 * with the licence agreement accepted and frees itself on close; RegisterFirstRunWindow installs
 * it as the shell's first-run window.
 */
#include "FormIntro.h"

#include "FormPlaylist.h"
#include "FormUpdater.h"
#include "InternetLabel.h"
#include "MainForm.h"
#include "VmWallpaperListIO.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellWindows.h"
#include "VmPlayList.h"
#include "uInitialization.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmIntro::TfrmIntro(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmIntro"));
    setWindowTitle(QStringLiteral("Preparation"));
    // No border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    DefaultCloseAction = caFree;
    if (QWidget* main = ApplicationMainForm()) setFont(main->font());

    auto* layout = new QVBoxLayout(this);
    lblWelcome = new QLabel(QStringLiteral("Welcome to Velora"), this);
    lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
    QFont big = lblWelcome->font();
    // The welcome text is bold at 1.8 times the inherited size.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    lblWelcome->setFont(big);
    lblWelcome->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblWelcome);

    lblSlogan = new QLabel(QStringLiteral("           The most COMPLETE wallpaper manager!"), this);
    lblSlogan->setObjectName(QStringLiteral("lblSlogan"));
    layout->addWidget(lblSlogan);

    lblShortHint = new QLabel(QStringLiteral("Add pictures to the playlist, then press \"Next wallpaper\" or let the "
                                             "count-down change them for you."),
                              this);
    lblShortHint->setObjectName(QStringLiteral("lblShortHint"));
    lblShortHint->setWordWrap(true);
    layout->addWidget(lblShortHint);

    // The link is not followed; the event filter catches the mouse release on this label instead.
    lblMoreHints = new QLabel(QStringLiteral("<a href=\"#\">Click for more hints...</a>"), this);
    lblMoreHints->setObjectName(QStringLiteral("lblMoreHints"));
    lblMoreHints->setCursor(Qt::PointingHandCursor);
    lblMoreHints->installEventFilter(this);
    layout->addWidget(lblMoreHints);

    lblLongHint = new QLabel(
        QStringLiteral("Drop pictures, folders or web links on the main window to add them to the playlist.\n"
                       "Each monitor has its own count-down: right-click a monitor to choose its effect "
                       "(slideshow, photo pile, clock, animations) and its overlays.\n"
                       "Close the window to keep Velora in the notification area; F9 opens a small remote.\n"
                       "The Settings menu holds the hot keys, the start-up choice and the interface style."),
        this);
    lblLongHint->setObjectName(QStringLiteral("lblLongHint"));
    lblLongHint->setWordWrap(true);
    // Hidden until MoreHintsClick.
    lblLongHint->hide();
    layout->addWidget(lblLongHint);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlQuestions"));
    auto* questions = new QVBoxLayout(panel);
    grpPlaylist = new QGroupBox(QStringLiteral("Shall we fill your playlist with some images?"), panel);
    grpPlaylist->setObjectName(QStringLiteral("grpPlaylist"));
    auto* g1 = new QVBoxLayout(grpPlaylist);
    chkMyPictures = new QCheckBox(QStringLiteral("Add images from ''My Pictures'' folder to the playlist"), grpPlaylist);
    chkMyPictures->setObjectName(QStringLiteral("chkMyPictures"));
    chkMyPictures->setChecked(true);
    chkOnline = new QCheckBox(QStringLiteral("Add a bunch of online images into the playlist"), grpPlaylist);
    chkOnline->setObjectName(QStringLiteral("chkOnline"));
    chkOnline->setChecked(true);
    btnNext = new QPushButton(QStringLiteral("Next"), grpPlaylist);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    g1->addWidget(chkMyPictures);
    g1->addWidget(chkOnline);
    g1->addWidget(btnNext, 0, Qt::AlignRight);
    questions->addWidget(grpPlaylist, 0, Qt::AlignHCenter);

    grpGUI = new QGroupBox(QStringLiteral("User interface"), panel);
    grpGUI->setObjectName(QStringLiteral("grpGUI"));
    auto* g2 = new QVBoxLayout(grpGUI);
    radFull = new QRadioButton(QStringLiteral("Full user interface (for advanced PC users)"), grpGUI);
    radFull->setObjectName(QStringLiteral("radFull"));
    radSimple = new QRadioButton(QStringLiteral("Simplified interface"), grpGUI);
    radSimple->setObjectName(QStringLiteral("radSimple"));
    radSimple->setChecked(true);
    g2->addWidget(radFull);
    g2->addWidget(radSimple);
    // Hidden until Next is pressed.
    grpGUI->hide();
    questions->addWidget(grpGUI, 0, Qt::AlignHCenter);
    lblOffline = new QLabel(QStringLiteral("The online images were not added: the computer cannot access the Internet."),
                            panel);
    lblOffline->setObjectName(QStringLiteral("lblOffline"));
    lblOffline->setWordWrap(true);
    lblOffline->setAlignment(Qt::AlignCenter);
    // Shown only when the connectivity check reports no Internet access.
    lblOffline->hide();
    questions->addWidget(lblOffline);
    layout->addWidget(panel, 1);

    auto* agree = new QHBoxLayout;
    lblEula = new TInternetLabel(this);
    lblEula->setObjectName(QStringLiteral("lblEula"));
    lblEula->setText(QStringLiteral("Enduser license agreement"));
    lblEula->SetLink(QString::fromLatin1(kAgreementUrl));
    chkAgree = new QCheckBox(QStringLiteral("I accept the license agreement"), this);
    chkAgree->setObjectName(QStringLiteral("chkAgree"));
    agree->addWidget(chkAgree);
    agree->addWidget(lblEula);
    agree->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK stays hidden until Next is pressed.
    btnOK->hide();
    agree->addWidget(btnOK);
    layout->addLayout(agree);

    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(radFull, &QRadioButton::clicked, this, [this] { InterfaceClick(); });
    connect(radSimple, &QRadioButton::clicked, this, [this] { InterfaceClick(); });
    connect(chkAgree, &QCheckBox::toggled, this, [this](bool on) { btnOK->setEnabled(on); });
    // OK starts disabled and then follows the agreement box.
    btnOK->setEnabled(false);
    // The filter is also installed on the window itself; eventFilter passes everything except the
    // hints click to the base class.
    installEventFilter(this);
    // At least 560 x 420.
    resize(sizeHint().expandedTo(QSize(560, 420)));
}

TfrmIntro::~TfrmIntro() { DoDestroy(); }

void TfrmIntro::showEvent(QShowEvent* Event)
{
    TQuillForm::showEvent(Event);
    // Both group boxes, including the hidden one, are centred in the question panel each time the
    // window is shown.
    if (QWidget* panel = findChild<QWidget*>(QStringLiteral("pnlQuestions")))
        for (QGroupBox* g : {grpPlaylist, grpGUI}) CenterChild(g, panel);
}

void TfrmIntro::btnNextClick()
{
    // Requires the playlist window and its playlist.
    Assert(frmPlaylist != nullptr && frmPlaylist->PlayList != nullptr,
           QStringLiteral("TfrmIntro: the playlist window must exist"));
    btnOK->show();
    // The check runs only with the online box ticked; its outcome arrives later through the
    // callback in CheckOnline.
    if (chkOnline->isChecked()) CheckOnline();
    TPlayList* list = frmPlaylist->PlayList;
    // When a playlist file already exists, the default playlist is not loaded; the My Pictures
    // choice is only recorded.
    if (!FoundPlaylistFile().isEmpty()) {
        // The start-up offers the user's own playlist after the wizard.
        frmPlaylist->MyPicturesChoice = chkMyPictures->isChecked();
    } else {
        list->LoadDefaultPlaylist(chkMyPictures->isChecked());
        // The start-up loads the last playlist after the wizard: this one.
        if (!list->FileName().isEmpty()) frmPlaylist->LastPlaylist = list->FileName();
    }
    // Once the playlist group is hidden, its Next button cannot be pressed again.
    grpPlaylist->hide();
    grpGUI->show();
}

void TfrmIntro::CheckOnline()
{
    // Stays Checking until the callback reports.
    FOnlineCheck = TOnlineCheck::Checking;
    // An installed ConnectivityUrl function takes precedence over the product's address.
    const QString url = ConnectivityUrl ? ConnectivityUrl() : ProductConnectivityUrl();
    // The warning reaches the log also after the wizard closed.
    auto keep = std::make_shared<int>(0);
    QPointer<TfrmIntro> self(this);
    // By the time the callback runs, the window may be gone. State and label are touched only
    // while it exists, and the warning is logged either way.
    CheckInternetReachable(url, keep, [keep, self, url](bool Ok) {
        if (self) self->FOnlineCheck = Ok ? TOnlineCheck::Online : TOnlineCheck::Offline;
        if (Ok) return;
        if (self) self->lblOffline->show();
        if (AppData)
            AppData->LogWarn(QStringLiteral("The online images were not added: the computer cannot access the Internet (")
                             + url + QStringLiteral(")."));
    });
}

void TfrmIntro::btnOKClick()
{
    // OK does nothing unless the agreement is ticked.
    if (!chkAgree->isChecked()) return;
    close();
}

// Short-circuit: TQuillForm::CloseQuery is asked only when the box is ticked.
bool TfrmIntro::CloseQuery()
{
    // The wizard ends only with the agreement accepted.
    return chkAgree->isChecked() && TQuillForm::CloseQuery();
}

// A one-way swap: once the long hint is shown, the short hint and the link stay hidden.
void TfrmIntro::MoreHintsClick()
{
    lblLongHint->show();
    lblMoreHints->hide();
    lblShortHint->hide();
}

void TfrmIntro::InterfaceClick()
{
    // The title changes on the first click and stays.
    grpGUI->setTitle(QStringLiteral("Excellent choice!"));
    // Without the main window, only the title changes.
    if (!frmVelora) return;
    const bool full = radFull->isChecked();
    if (frmVelora->mnuGUIFull) frmVelora->mnuGUIFull->setChecked(full);
    if (frmVelora->mnuGUISimple) frmVelora->mnuGUISimple->setChecked(!full);
    frmVelora->SwitchGUI(full ? gtAdvanced : gtSimple);
}

bool TfrmIntro::eventFilter(QObject* Watched, QEvent* Event)
{
    // A mouse release on the hints label is consumed here.
    if (Watched == lblMoreHints && Event->type() == QEvent::MouseButtonRelease) {
        MoreHintsClick();
        return true;
    }
    return TQuillForm::eventFilter(Watched, Event);
}

void RegisterFirstRunWindow()
{
    // Starts from the already registered entry, if any, so its other fields are kept and only
    // ShowModal is replaced.
    RShellWindow e = ShellWindow(swFirstRun) ? *ShellWindow(swFirstRun) : RShellWindow{};
    e.ShowModal = [](std::function<void()> Done) {
        TfrmIntro* f = nullptr;
        TAppData::Instance()->CreateForm(f, false, asNone);
        TAppData::ShowModal(f);
        // Done is handed to RunWhenFreed together with the form, which is freed when it closes.
        RunWhenFreed(f, std::move(Done));
    };
    RegisterShellWindow(swFirstRun, std::move(e));
}
