#include "FormTester.h"

#include "BrixTPU.h"
#include "RichSiteLog.h"
#include "SiteLog.h"
#include "cInternet.h"
#include "cThumbler.h"

#include "InternetLabel.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/RichLog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>

#include <memory>

QStringList TfrmTester::Presets()
{
    // No address is shipped: none is known to answer for every user.
    return {};
}

QString TfrmTester::DefaultFolder() { return EnsureTrailingDelimiter(GetMyPicturesFolder()) + QStringLiteral("Feedpull/"); }

TfrmTester::TfrmTester(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("frmTester"));
    Brix::SetAppName(QStringLiteral("Feedpull"));
    setWindowTitle(Brix::AppName());
    setMinimumSize(690, 500);
    resize(820, 600);

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    auto* split = new QSplitter(Qt::Horizontal, central);
    Log = new TRichLog(split);
    Log->SetVerbosity(lvrVerbose);
    Log->clear();
    imgPreview = new QLabel(split);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imgPreview->setMinimumSize(200, 150);
    split->setStretchFactor(1, 3);
    root->addWidget(split, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Download from"), central));
    cmbUrl = new QComboBox(central);
    cmbUrl->setObjectName(QStringLiteral("cmbUrl"));
    cmbUrl->setEditable(true);
    cmbUrl->addItems(Presets());
    cmbUrl->setInsertPolicy(QComboBox::InsertAtTop);
    cmbUrl->lineEdit()->setPlaceholderText(QStringLiteral("Type the address of a blog's random-post page"));
    row->addWidget(cmbUrl, 1);
    btnGetImage = new QPushButton(QStringLiteral("Get image"), central);
    btnGetImage->setDefault(true);
    row->addWidget(btnGetImage);
    root->addLayout(row);

    auto* row2 = new QHBoxLayout;
    chkTimer = new QCheckBox(QStringLiteral("Get new image every"), central);
    chkTimer->setObjectName(QStringLiteral("chkTimer"));
    chkTimer->setChecked(true);
    spnInterval = new QSpinBox(central);
    spnInterval->setObjectName(QStringLiteral("spnInterval"));
    spnInterval->setRange(6, 100000);
    spnInterval->setValue(10);
    spnInterval->setToolTip(QStringLiteral("Do not set a short interval: the blog service may ban you if you download "
                                           "too many pictures."));
    row2->addWidget(chkTimer);
    row2->addWidget(spnInterval);
    row2->addWidget(new QLabel(QStringLiteral("seconds"), central));
    row2->addStretch(1);
    lblWallpaper = new TInternetLabel(central);
    lblWallpaper->setText(QStringLiteral("Velora Wallpaper"));
    lblWallpaper->SetLink(WallpaperUrl());
    row2->addWidget(lblWallpaper);
    root->addLayout(row2);
    setCentralWidget(central);

    Timer = new QTimer(this);
    Timer->setInterval(10000);

    connect(btnGetImage, &QPushButton::clicked, this, &TfrmTester::btnGetImageClick);
    connect(Timer, &QTimer::timeout, this, &TfrmTester::TimerTick);
    connect(chkTimer, &QCheckBox::toggled, this, [this](bool On) {
        Log->Clear();
        if (On)
            Timer->start();
        else
            Timer->stop();
        setWindowTitle(On ? QStringLiteral("Timer enabled") : QStringLiteral("Timer disabled"));
    });
    connect(cmbUrl, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
        Log->Clear();
        if (FGrabber)
            FGrabber->SetPageURL(Text);
    });
    connect(spnInterval, &QSpinBox::valueChanged, this, [this](int Seconds) { Timer->setInterval(Seconds * 1000); });
    lblWallpaper->OnClick = [this](QObject*) { QTimer::singleShot(0, lblWallpaper, &QWidget::hide); };

    FLogBridge = std::make_unique<TRichSiteLog>(Log);
    QMetaObject::invokeMethod(this, [this] { DeferredStart(); }, Qt::QueuedConnection);
}

TfrmTester::~TfrmTester()
{
    Timer->stop();
    FGrabber.reset();   // saves the list
    SaveState();
    delete FPicture;
}

void TfrmTester::DeferredStart()
{
    const bool firstRun = Brix::AppRunningFirstTime();
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.LoadForm(this, asFull);
    } catch (const Exception& e) {
        Brix::DebugOutput(QStringLiteral("Cannot load INI file: ") + e.Message());
    }
    // Kept on the primary screen's work area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        QRect g = frameGeometry();
        const int W = area.width(), H = area.height();
        int left = g.left() - area.left(), top = g.top() - area.top();
        int width = qMin(g.width(), W), height = qMin(g.height(), H);
        if (left < 0)
            left = 0;
        if (top < 0)
            top = 0;
        if (top > H - 10)
            top = H - height;
        if (left > W - 10)
            left = W - width;
        move(area.left() + left, area.top() + top);
        resize(width - (g.width() - this->width()), height - (g.height() - this->height()));
    }
    Log->setVisible(Brix::BetaTesterMode());
    // The user's addresses, the last one used first.
    const int count = qBound(0, Brix::IniFile::ReadInteger(QStringLiteral("AddressCount"), 0), MaxAddresses);
    for (int i = 0; i < count; ++i) {
        const QString a = Brix::IniFile::ReadString(QStringLiteral("Address%1").arg(i + 1)).trimmed();
        if (!a.isEmpty() && cmbUrl->findText(a) < 0)
            cmbUrl->addItem(a);
    }
    const QString last = Brix::IniFile::ReadString(QStringLiteral("Address"));
    if (!last.isEmpty())
        cmbUrl->setEditText(last);
    FFolder = DefaultFolder();
    FGrabber = std::make_unique<TThumbler>(cmbUrl->currentText(), FFolder, FLogBridge.get());
    Timer->setInterval(spnInterval->value() * 1000);
    if (chkTimer->isChecked())
        Timer->start();
    show();
    FStarted = true;
    btnGetImageClick();
    if (firstRun)
        Brix::ExecuteShell(WallpaperUrl(), QString(), false);
}

void TfrmTester::btnGetImageClick()
{
    // A tick or a click while a picture is being fetched does nothing.
    if (FFetching || !FGrabber)
        return;
    const QString address = cmbUrl->currentText().trimmed();
    if (address.isEmpty()) {
        setWindowTitle(QStringLiteral("Type the address of a blog's random-post page"));
        return;
    }
    RememberAddress(address);
    FGrabber->SetPageURL(address);
    FFetching = true;
    setWindowTitle(QStringLiteral("Downloading..."));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QString name = FGrabber->DownloadImage();
    if (!name.isEmpty()) {
        ShowPicture(FFolder + name);
        setWindowTitle(QStringLiteral("Image saved to ") + FFolder + name);
    } else {
        const QString what = FGrabber->ImgURL().isEmpty() ? FGrabber->PageURL() : FGrabber->ImgURL();
        setWindowTitle(QStringLiteral("Cannot download ") + what + QStringLiteral(" - ") + FGrabber->LastError());
    }
    QApplication::restoreOverrideCursor();
    QFont f = lblWallpaper->font();
    if (f.pointSize() < 20) {
        f.setPointSize(f.pointSize() + 1);
        lblWallpaper->setFont(f);
    }
    FFetching = false;
}

void TfrmTester::TimerTick() { btnGetImageClick(); }

void TfrmTester::ShowPicture(const QString& File)
{
    std::unique_ptr<TBitmap> bmp;
    try {
        bmp.reset(LoadGraph(File, true, true));
    } catch (const Exception& e) {
        Log->AddError(e.Message());
    }
    if (!bmp || bmp->Empty())
        return;
    delete FPicture;
    FPicture = new QImage(bmp->Image());
    imgPreview->setPixmap(QPixmap::fromImage(FPicture->scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmTester::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (FPicture)
        imgPreview->setPixmap(QPixmap::fromImage(FPicture->scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmTester::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    if (FStarted && !FSnapping)
        QTimer::singleShot(0, this, &TfrmTester::Snap);
}

// A window near a work-area edge is put on it.
void TfrmTester::Snap()
{
    QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect g = frameGeometry();
    QPoint p = g.topLeft();
    if (qAbs(g.left() - area.left()) <= SnapDistance)
        p.setX(area.left());
    else if (qAbs(g.right() - area.right()) <= SnapDistance)
        p.setX(area.right() - g.width() + 1);
    if (qAbs(g.top() - area.top()) <= SnapDistance)
        p.setY(area.top());
    else if (qAbs(g.bottom() - area.bottom()) <= SnapDistance)
        p.setY(area.bottom() - g.height() + 1);
    if (p != g.topLeft()) {
        FSnapping = true;
        move(p);
        FSnapping = false;
    }
}

void TfrmTester::RememberAddress(const QString& Address)
{
    const int at = cmbUrl->findText(Address);
    if (at == 0)
        return;
    const QString edit = cmbUrl->currentText();
    if (at > 0)
        cmbUrl->removeItem(at);
    cmbUrl->insertItem(0, Address);
    cmbUrl->setEditText(edit);
}

void TfrmTester::SaveState()
{
    const int count = qMin(cmbUrl->count(), MaxAddresses);
    Brix::IniFile::WriteInteger(QStringLiteral("AddressCount"), count);
    for (int i = 0; i < count; ++i)
        Brix::IniFile::WriteString(QStringLiteral("Address%1").arg(i + 1), cmbUrl->itemText(i));
    Brix::IniFile::WriteString(QStringLiteral("Address"), cmbUrl->currentText().trimmed());
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.SaveForm(this, asFull);
    } catch (const Exception&) {
        Brix::DebugOutput(QStringLiteral("Cannot save INI file to disk: ") + Brix::IniFilePath());
    }
}
