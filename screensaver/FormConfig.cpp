/*
 * Builds the settings dialog from four group boxes (events, info, behaviour, refresh time) and
 * copies the settings between its controls and the global ScreenSaverObj. LoadSettings fills the
 * controls during construction, and SaveSettings writes them back only from btnOKClick. Two check
 * boxes gate others: a name must be shown before it can be shortened, and mouse movement must be
 * ignored before a click can change the picture. The refresh slider's unit follows the
 * Seconds/Minutes radios, while the object keeps seconds. ScreenSaverObj must exist before the
 * dialog is built.
 */
#include "FormConfig.h"

#include "Platform/Errors.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "VmScreenSaverObj.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Each control is parented to its group box, so Qt deletes it with the box; the object name lets
// the control be found by name.
TQuillCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint = {})
{
    auto* c = new TQuillCheckBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setText(Caption);
    c->setToolTip(Hint);
    return c;
}

TQuillRadioButton* NewRadio(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint = {})
{
    auto* r = new TQuillRadioButton(Parent);
    r->setObjectName(QString::fromLatin1(Name));
    r->setText(Caption);
    r->setToolTip(Hint);
    return r;
}

QGroupBox* NewGroup(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* g = new QGroupBox(Caption, Parent);
    g->setObjectName(QString::fromLatin1(Name));
    return g;
}

}  // namespace

TFrmConfig::TFrmConfig(QWidget* Owner) : TQuillForm(Owner)
{
    setObjectName(QStringLiteral("FrmConfig"));
    setWindowTitle(QStringLiteral("Velora ScreenSaver") + TAppData::GetVersionInfoV());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    QGroupBox* events = NewGroup(this, "grpEvents", tr("Events "));
    chkIgnoreKeyb = NewCheck(events, "chkIgnoreKeyb", tr("Ignore keyboard pressing"),
                             tr("Screensaver won't quit if you press a key (except 'ALT' and 'Escape')"));
    chkIgnoreMouseMove = NewCheck(events, "chkIgnoreMouseMove", tr("Ignore mouse movement"),
                                  tr("Screensaver won't quit if you move the mouse (recomanded). To quit, just click the mouse."));
    chkChangeOnClick = NewCheck(events, "chkChangeOnClick", tr("Change image on click"),
                                tr("Screensaver won't quit if you click the mouse BUT will display the next image. To quit, press 'Escape'."));
    auto* ev = new QVBoxLayout(events);
    ev->addWidget(chkIgnoreKeyb);
    ev->addWidget(chkIgnoreMouseMove);
    ev->addWidget(chkChangeOnClick);
    ev->addStretch();

    QGroupBox* info = NewGroup(this, "grpInfo", tr("Info "));
    chkShowName = NewCheck(info, "chkShowName", tr("Display image name"),
                           tr("if checked, you will see the name of the current displayed picture"));
    chkDisplayDiscret = NewCheck(info, "chkDisplayDiscret", tr("Discret"),
                                 tr("Show less information (only the file name, not the whole image path)"));
    auto* in = new QVBoxLayout(info);
    in->addWidget(chkShowName);
    in->addWidget(chkDisplayDiscret);
    in->addStretch();

    QGroupBox* behavior = NewGroup(this, "grpBehavior", tr("Behavior "));
    radBlankScr = NewRadio(behavior, "radBlankScr", tr("Blank screen"));
    radOverDesktop = NewRadio(behavior, "radOverDesktop", tr("Draw over desktop"));
    radOverImage = NewRadio(behavior, "radOverImage", tr("Draw image over image"));
    chkRememberLast = NewCheck(behavior, "chkRememberLast", tr("Remember last image"));
    // Shown ticked and locked: SaveSettings never reads it, so it changes nothing.
    chkRememberLast->setChecked(true);
    chkRememberLast->setEnabled(false);
    auto* be = new QVBoxLayout(behavior);
    be->addWidget(radBlankScr);
    be->addWidget(radOverDesktop);
    be->addWidget(radOverImage);
    be->addWidget(chkRememberLast);
    be->addStretch();

    QGroupBox* refresh = NewGroup(this, "grpRefresh", tr("  Refresh time  "));
    radSec = NewRadio(refresh, "radSec", tr("Seconds"), tr("the slider will give the time in seconds"));
    radMin = NewRadio(refresh, "radMin", tr("Minutes"), tr("the slider will give the REFRESH time in minutes"));
    radSec->setChecked(true);
    trkTimpRefresh = new QSlider(Qt::Horizontal, refresh);
    trkTimpRefresh->setObjectName(QStringLiteral("trkTimpRefresh"));
    // The range is 1..60 in the unit the radios pick, and SaveSettings stores seconds, so the
    // longest refresh the dialog can set is 60 minutes (3600 s).
    trkTimpRefresh->setRange(1, 60);
    trkTimpRefresh->setPageStep(1);
    trkTimpRefresh->setTickPosition(QSlider::TicksBothSides);
    trkTimpRefresh->setTickInterval(10);
    lblTime = new QLabel(tr("Interval"), refresh);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    auto* re = new QVBoxLayout(refresh);
    auto* units = new QHBoxLayout;
    units->addWidget(radSec);
    units->addWidget(radMin);
    units->addStretch();
    re->addLayout(units);
    re->addWidget(trkTimpRefresh);
    re->addWidget(lblTime);
    re->addStretch();

    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    lblUndownloaded = new QLabel(
        tr("If you have undownloaded images in your playlist, the screensaver will not skip them."), this);
    lblUndownloaded->setObjectName(QStringLiteral("lblUndownloaded"));
    lblUndownloaded->setStyleSheet(QStringLiteral("color: grey"));

    auto* grid = new QGridLayout;
    grid->addWidget(events, 0, 0);
    grid->addWidget(info, 0, 1);
    grid->addWidget(behavior, 1, 0);
    grid->addWidget(refresh, 1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblUndownloaded, 1);
    bottom->addWidget(btnOK);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(radSec, &QRadioButton::clicked, this, [this] { radSecClick(); });
    connect(radMin, &QRadioButton::clicked, this, [this] { radMinClick(); });
    connect(chkShowName, &QCheckBox::clicked, this, [this] { chkShowNameClick(); });
    connect(chkIgnoreMouseMove, &QCheckBox::clicked, this, [this] { chkIgnoreMouseMoveClick(); });
    // valueChanged also fires on setValue, which is why LoadSettings blocks it while it sets the
    // slider.
    connect(trkTimpRefresh, &QSlider::valueChanged, this, [this] { trkTimpRefreshChange(); });
    // OK and the close box both end the program; only OK applies.
    OnClose = [this](TCloseAction&) {
        if (OnEndProgram)
            OnEndProgram();
    };

    // Runs before adjustSize, so the label texts it sets count in the dialog's size.
    LoadSettings();
    adjustSize();
    // The natural size is kept when it is larger; otherwise it is widened to 617x326. The result
    // is then fixed.
    setFixedSize(size().expandedTo(QSize(kClientWidth, kClientHeight)));
}

TFrmConfig::~TFrmConfig() { DoDestroy(); }

void TFrmConfig::LoadSettings()
{
    // Fails when the starter has not created the object yet.
    Assert(ScreenSaverObj != nullptr, QStringLiteral("Assertion failure"));
    const TScreenSaver* s = ScreenSaverObj;
    radBlankScr->setChecked(s->DrawType == dtBlank);
    radOverDesktop->setChecked(s->DrawType == dtOverDesktop);
    radOverImage->setChecked(s->DrawType == dtOverImage);
    chkIgnoreMouseMove->setChecked(s->IgnoreMouseMove);
    chkIgnoreKeyb->setChecked(s->IgnoreKeyboardEvnt);
    chkChangeOnClick->setChecked(s->ChangeImageOnClick);
    chkDisplayDiscret->setChecked(s->ShowShortName);
    chkShowName->setChecked(s->ShowName);
    // setChecked does not emit clicked, so the enabled states that depend on these boxes are set
    // here by hand.
    chkShowNameClick();
    chkIgnoreMouseMoveClick();
    // Blocks valueChanged while the slider and the unit radio change; otherwise the label would be
    // built with a stale unit. It is refreshed once at the end.
    const QSignalBlocker block(trkTimpRefresh);
    // Up to 60 s shows in seconds. Above that it shows in whole minutes, rounded down: 300 s shows
    // as 5 minutes and 90 s as 1 minute. Values above 3600 s stop at the slider's maximum of 60.
    if (s->RefreshTime > 60) {
        trkTimpRefresh->setValue(s->RefreshTime / 60);
        radMin->setChecked(true);
    } else {
        trkTimpRefresh->setValue(s->RefreshTime);
        radSec->setChecked(true);
    }
    trkTimpRefreshChange();
}

void TFrmConfig::SaveSettings()
{
    Assert(ScreenSaverObj != nullptr, QStringLiteral("Assertion failure"));
    TScreenSaver* s = ScreenSaverObj;
    s->IgnoreMouseMove = chkIgnoreMouseMove->isChecked();
    s->ChangeImageOnClick = chkChangeOnClick->isChecked();
    s->IgnoreKeyboardEvnt = chkIgnoreKeyb->isChecked();
    s->ShowName = chkShowName->isChecked();
    s->ShowShortName = chkDisplayDiscret->isChecked();
    // When no radio is checked, DrawType keeps its old value.
    if (radBlankScr->isChecked())
        s->DrawType = dtBlank;
    else if (radOverDesktop->isChecked())
        s->DrawType = dtOverDesktop;
    else if (radOverImage->isChecked())
        s->DrawType = dtOverImage;
    // Example: the slider at 5 with Minutes picked stores 300.
    s->RefreshTime = radSec->isChecked() ? trkTimpRefresh->value() : trkTimpRefresh->value() * 60;
}

void TFrmConfig::btnOKClick()
{
    SaveSettings();
    // close() triggers OnClose, which ends the program; the settings are already in the object,
    // which writes them when it is destroyed in the configuration mode.
    close();
}

// A short name has effect only when a name is shown at all.
void TFrmConfig::chkShowNameClick() { chkDisplayDiscret->setEnabled(chkShowName->isChecked()); }

void TFrmConfig::chkIgnoreMouseMoveClick() { chkChangeOnClick->setEnabled(chkIgnoreMouseMove->isChecked()); }

// Both unit radios also call this, so the label's unit follows the radio even when the value stays
// the same.
void TFrmConfig::trkTimpRefreshChange()
{
    // Holds by the slider's range of 1..60.
    Assert(trkTimpRefresh->value() >= 1, QStringLiteral("Assertion failure"));
    lblTime->setText(QString::number(trkTimpRefresh->value()) +
                     (radSec->isChecked() ? tr(" seconds") : tr(" minutes")));
}
