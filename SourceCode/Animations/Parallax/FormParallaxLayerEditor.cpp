/*
 * Edits a scene folder's layer list (image and clock layers, back to front) and its Max Shift. The
 * list can be saved as the folder's scene config, exported to a .plx2lr file with the PNG bytes
 * embedded, or replaced by importing one, whose images are written into the folder. EditFolder
 * first generates demo layers for the folder, then builds the controls, loads the config, fills
 * the list and selects the first layer. FLayers is the working copy and FCurrentLayer indexes it
 * or is -1. The motion and drift sliders and the type radios write into the current layer at once,
 * while the other detail fields reach it only through StoreLayer. StoreLayer runs before each
 * selection change, add, move, save or export. FUpdating silences the handlers while the code sets
 * controls itself.
 */
#include "FormParallaxLayerEditor.h"
#include "QuillCore/ShownText.h"

#include "Platform/CheckedSave.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

int IntOr(const QLineEdit* Edit, int Default)
{
    bool ok = false;
    // Trimmed text is parsed as an integer: " 12 " gives 12, while "" or "abc" gives Default.
    const int v = Edit->text().trimmed().toInt(&ok);
    return ok ? v : Default;
}

void Warn(const QString& Text)
{
    ShowMessageBox(TShownText(Text).Text(), ApplicationTitle(), MB_OK | MB_ICONWARNING);
}

void Fail(const QString& Text)
{
    ShowMessageBox(TShownText(Text).Text(), ApplicationTitle(), MB_OK | MB_ICONERROR);
}

bool AskYes(const QString& Text)
{
    // Any answer but Yes counts as no.
    return ShowMessageBox(TShownText(Text).Text(), ApplicationTitle(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WriteBytes(const QString& FileName, const QByteArray& Bytes)
{
    TCheckedSave f(FileName);
    // Open, Write and Commit must all succeed; the first failure stops the chain and its Error
    // text goes into the EWriteError.
    if (!f.Open() || !f.Write(Bytes) || !f.Commit())
        throw EWriteError(QStringLiteral("Cannot write %1: %2").arg(FileName, f.Error()));
}

// The files picked in a file dialog opened in Folder.
QStringList AskFile(FileDialogRequest::Kind Kind, const QString& Folder, const QString& Filter,
                    const QString& DefaultExt = {})
{
    FileDialogRequest req;
    req.DialogKind = Kind;
    req.Filter = Filter;
    req.DefaultExt = DefaultExt;
    req.InitialDir = Folder;
    return Dialogs().FileDialog(req);
}

// The fields a layer of the scene file and a layer of the exported
// animation share; the clock's fields only for a clock.
template <class TTo, class TFrom>
void CopyLayerMotion(TTo& To, const TFrom& From)
{
    To.Kind = From.Kind;
    To.MotionX = From.MotionX;
    To.MotionY = From.MotionY;
    To.TimeSpeedX = From.TimeSpeedX;
    To.TimeSpeedY = From.TimeSpeedY;
    To.Oscillation = From.Oscillation;
    // For an image layer the target keeps the clock values it already had; the clock position is
    // converted by the callers, since one side stores ClockX/Y/Width/Height and the other a
    // ClockRect.
    if (From.Kind == plkClock) {
        To.ClockFormat = From.ClockFormat;
        To.ClockFont = From.ClockFont;
        To.ClockFontSize = From.ClockFontSize;
        To.ClockColor = From.ClockColor;
    }
}

}  // namespace

void TfrmParallaxLayerEditor::GenerateDemoLayers(const QString& FolderPath, int ViewportW, int ViewportH)
{
    GenerateDemoScene(FolderPath, ViewportW, ViewportH);
}

TfrmParallaxLayerEditor::TfrmParallaxLayerEditor(const QString& FolderPath)
    : QDialog(nullptr), FFolderPath(WithTrailingSlash(FolderPath))
{
    setObjectName(QStringLiteral("frmParallaxLayerEditor"));
}

TfrmParallaxLayerEditor* TfrmParallaxLayerEditor::EditFolder(const QString& FolderPath, TOnClosed OnClosed)
{
    try {
        // Demo layers are generated for every folder opened here, for a 1920x1080 viewport; a
        // failure is reported but the editor still opens.
        GenerateDemoLayers(FolderPath, 1920, 1080);
    } catch (const Exception& e) {
        Fail(e.Message());
    }
    auto* form = new TfrmParallaxLayerEditor(FolderPath);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->FOnClosed = std::move(OnClosed);
    SetShownTitle(form, tr("Parallax Layer Editor - ") + form->FFolderPath);
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The controls must exist before LoadConfig sets FTrkMaxShift, and RefreshList must fill the
    // rows before SelectLayer picks one.
    form->BuildControls();
    form->LoadConfig();
    form->RefreshList();
    form->SelectLayer(form->FLayers.empty() ? -1 : 0);
    form->setWindowModality(Qt::ApplicationModal);
    // finished fires on accept and reject; FSaved is set only by a successful SaveClick, so Cancel
    // reports false.
    connect(form, &QDialog::finished, form, [form](int) {
        if (form->FOnClosed)
            form->FOnClosed(form->FSaved);
    });
    form->show();
    if (QScreen* screen = form->screen())
        form->move(screen->availableGeometry().center() - QPoint(form->width() / 2, form->height() / 2));
    form->raise();
    form->activateWindow();
    return form;
}

// ----------------------------------------------------------------- controls

void TfrmParallaxLayerEditor::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    const auto button = [this](const QString& Name, const QString& Text) { return MakeDialogButton(this, Name, Text); };

    // Row 0 is the rearmost layer, so ▲ (MoveClick(-1)) moves a layer one step toward the back.
    root->addWidget(new QLabel(tr("Layers (back → front):"), this));
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lstLayers"));
    FList->setMinimumHeight(120);
    root->addWidget(FList);
    auto* listButtons = new QHBoxLayout;
    auto* addImage = button(QStringLiteral("btnAddImage"), tr("+ Image"));
    auto* addClock = button(QStringLiteral("btnAddClock"), tr("+ Clock"));
    FBtnRemove = button(QStringLiteral("btnRemove"), tr("- Remove"));
    FBtnUp = button(QStringLiteral("btnUp"), QStringLiteral("▲"));
    FBtnDown = button(QStringLiteral("btnDown"), QStringLiteral("▼"));
    for (QPushButton* b : {addImage, addClock, FBtnRemove, FBtnUp, FBtnDown})
        listButtons->addWidget(b);
    listButtons->addStretch();
    root->addLayout(listButtons);

    FLblNone = new QLabel(tr("Select a layer or add a new one"), this);
    FLblNone->setObjectName(QStringLiteral("lblNoLayer"));
    FLblNone->setStyleSheet(QStringLiteral("color: grey"));
    root->addWidget(FLblNone);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Type:"), this), 0, 0);
    auto* types = new QHBoxLayout;
    FRbImage = new QRadioButton(tr("Image"), this);
    FRbImage->setObjectName(QStringLiteral("rbImage"));
    FRbClock = new QRadioButton(tr("Clock"), this);
    FRbClock->setObjectName(QStringLiteral("rbClock"));
    types->addWidget(FRbImage);
    types->addWidget(FRbClock);
    types->addStretch();
    grid->addLayout(types, 0, 1, 1, 2);
    int row = 1;
    // row is captured by reference, so each call fills the next grid row; it starts at 1 because
    // row 0 holds the type radios.
    const auto track = [&](const QString& Name, const QString& Caption, int Min, int Max, QSlider*& Track,
                           QLabel*& Value) {
        grid->addWidget(new QLabel(Caption, this), row, 0);
        Track = new QSlider(Qt::Horizontal, this);
        Track->setObjectName(QStringLiteral("trk") + Name);
        Track->setRange(Min, Max);
        grid->addWidget(Track, row, 1);
        Value = new QLabel(this);
        Value->setObjectName(QStringLiteral("lbl") + Name);
        Value->setMinimumWidth(48);
        grid->addWidget(Value, row, 2);
        ++row;
    };
    // Motion sliders use scale 100, giving -2.00..2.00; drift uses scale 10, giving -50.0..50.0
    // px/sec; oscillation uses scale 10, giving 0..10.0.
    track(QStringLiteral("MotionX"), tr("Motion X (mouse):"), -200, 200, FTrkMotionX, FLblMotionX);
    track(QStringLiteral("MotionY"), tr("Motion Y (mouse):"), -200, 200, FTrkMotionY, FLblMotionY);
    track(QStringLiteral("DriftX"), tr("Drift X (px/sec):"), -500, 500, FTrkDriftX, FLblDriftX);
    track(QStringLiteral("DriftY"), tr("Drift Y (px/sec):"), -500, 500, FTrkDriftY, FLblDriftY);
    track(QStringLiteral("Oscillation"), tr("Oscillation (px):"), 0, 100, FTrkOsc, FLblOsc);
    root->addLayout(grid);

    FGrpImage = new QGroupBox(tr(" Image "), this);
    FGrpImage->setObjectName(QStringLiteral("grpImage"));
    auto* img = new QHBoxLayout(FGrpImage);
    img->addWidget(new QLabel(tr("File:"), FGrpImage));
    FEdtFile = new QLineEdit(FGrpImage);
    FEdtFile->setObjectName(QStringLiteral("edtFile"));
    img->addWidget(FEdtFile, 1);
    auto* fileBtn = button(QStringLiteral("btnFile"), QStringLiteral("..."));
    img->addWidget(fileBtn);
    root->addWidget(FGrpImage);

    FGrpClock = new QGroupBox(tr(" Clock "), this);
    FGrpClock->setObjectName(QStringLiteral("grpClock"));
    auto* clk = new QGridLayout(FGrpClock);
    const auto edit = [this](const QString& Name, const QString& Text) {
        auto* e = new QLineEdit(Text, FGrpClock);
        e->setObjectName(Name);
        return e;
    };
    clk->addWidget(new QLabel(tr("Format:"), FGrpClock), 0, 0);
    // These texts are placeholders until ShowLayer overwrites them with the selected layer's
    // values.
    FEdtFormat = edit(QStringLiteral("edtFormat"), QStringLiteral("hh:nn:ss"));
    clk->addWidget(FEdtFormat, 0, 1, 1, 3);
    clk->addWidget(new QLabel(tr("Font:"), FGrpClock), 1, 0);
    FEdtFont = edit(QStringLiteral("edtFont"), QStringLiteral("Segoe UI"));
    clk->addWidget(FEdtFont, 1, 1, 1, 2);
    auto* fontBtn = button(QStringLiteral("btnFont"), tr("Font..."));
    clk->addWidget(fontBtn, 1, 3);
    clk->addWidget(new QLabel(tr("Size:"), FGrpClock), 2, 0);
    FEdtSize = edit(QStringLiteral("edtSize"), QStringLiteral("72"));
    clk->addWidget(FEdtSize, 2, 1);
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(tr("Color:"), FGrpClock));
    FSwatch = new QFrame(FGrpClock);
    FSwatch->setObjectName(QStringLiteral("pnlColor"));
    FSwatch->setFixedSize(32, 20);
    FSwatch->setFrameShape(QFrame::Box);
    colorRow->addWidget(FSwatch);
    auto* colorBtn = button(QStringLiteral("btnColor"), QStringLiteral("..."));
    colorRow->addWidget(colorBtn);
    colorRow->addStretch();
    clk->addLayout(colorRow, 2, 2, 1, 2);
    clk->addWidget(new QLabel(tr("Position:"), FGrpClock), 3, 0);
    auto* pos = new QHBoxLayout;
    const auto posEdit = [&](const QString& Caption, const QString& Name, const QString& Text) {
        pos->addWidget(new QLabel(Caption, FGrpClock));
        QLineEdit* e = edit(Name, Text);
        e->setMaximumWidth(70);
        pos->addWidget(e);
        return e;
    };
    FEdtX = posEdit(tr("X:"), QStringLiteral("edtX"), QStringLiteral("200"));
    FEdtY = posEdit(tr("Y:"), QStringLiteral("edtY"), QStringLiteral("200"));
    FEdtW = posEdit(tr("W:"), QStringLiteral("edtW"), QStringLiteral("500"));
    FEdtH = posEdit(tr("H:"), QStringLiteral("edtH"), QStringLiteral("150"));
    pos->addStretch();
    clk->addLayout(pos, 3, 1, 1, 3);
    root->addWidget(FGrpClock);
    // FSwatchColor must be set too, because StoreLayer reads the colour from it and not from the
    // stylesheet.
    SetSwatch(clWhite);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);
    auto* shift = new QHBoxLayout;
    shift->addWidget(new QLabel(tr("Max Shift (pixels):"), this));
    FTrkMaxShift = new QSlider(Qt::Horizontal, this);
    FTrkMaxShift->setObjectName(QStringLiteral("trkMaxShift"));
    FTrkMaxShift->setRange(5, 200);
    // 40 is the same starting value LoadConfig passes to LoadSceneConfig.
    FTrkMaxShift->setValue(40);
    shift->addWidget(FTrkMaxShift, 1);
    FLblMaxShift = new QLabel(this);
    FLblMaxShift->setObjectName(QStringLiteral("lblMaxShift"));
    FLblMaxShift->setMinimumWidth(48);
    shift->addWidget(FLblMaxShift);
    root->addLayout(shift);

    auto* bottom = new QHBoxLayout;
    auto* save = button(QStringLiteral("btnSave"), tr("Save && Close"));
    auto* cancel = button(QStringLiteral("btnCancel"), tr("Cancel"));
    auto* exportBtn = button(QStringLiteral("btnExport"), tr("Export .plx2lr..."));
    auto* importBtn = button(QStringLiteral("btnImport"), tr("Import .plx2lr..."));
    for (QPushButton* b : {save, cancel})
        bottom->addWidget(b);
    bottom->addStretch();
    for (QPushButton* b : {exportBtn, importBtn})
        bottom->addWidget(b);
    root->addLayout(bottom);

    // clear() and setCurrentRow inside RefreshList and SelectLayer emit this signal with FUpdating
    // set, and those emissions are ignored. A real user change first stores the layer being left,
    // then shows the new one.
    connect(FList, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (FUpdating || Row == FCurrentLayer)
            return;
        StoreLayer();
        SelectLayer(Row);
    });
    connect(addImage, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::AddImageClick);
    connect(addClock, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::AddClockClick);
    connect(FBtnRemove, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::RemoveClick);
    connect(FBtnUp, &QPushButton::clicked, this, [this] { MoveClick(-1); });
    connect(FBtnDown, &QPushButton::clicked, this, [this] { MoveClick(1); });
    connect(fileBtn, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::FileClick);
    connect(fontBtn, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::FontClick);
    connect(colorBtn, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::ColorClick);
    connect(save, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::SaveClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportBtn, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::ExportClick);
    connect(importBtn, &QPushButton::clicked, this, &TfrmParallaxLayerEditor::ImportClick);
    connect(FTrkMaxShift, &QSlider::valueChanged, this, [this] { UpdateTrackLabels(); });
    // Field is a pointer to the TLayerConfig member to write, and the value is divided by Scale:
    // MotionX slider 75 becomes 0.75f. RefreshList runs because the list text shows the motion
    // values.
    const auto motion = [this](QSlider* Track, float TLayerConfig::*Field, int Scale) {
        connect(Track, &QSlider::valueChanged, this, [this, Track, Field, Scale] {
            UpdateTrackLabels();
            // While ShowLayer loads a layer, FUpdating keeps the loaded values from being written
            // back in their slider-converted form.
            if (FUpdating || FCurrentLayer < 0)
                return;
            FLayers[size_t(FCurrentLayer)].*Field = float(Track->value()) / float(Scale);
            RefreshList();
        });
    };
    motion(FTrkMotionX, &TLayerConfig::MotionX, 100);
    motion(FTrkMotionY, &TLayerConfig::MotionY, 100);
    motion(FTrkDriftX, &TLayerConfig::TimeSpeedX, 10);
    motion(FTrkDriftY, &TLayerConfig::TimeSpeedY, 10);
    // The swing reaches the layer when the layer is stored.
    connect(FTrkOsc, &QSlider::valueChanged, this, [this] { UpdateTrackLabels(); });
    // clicked fires only on a user click, not on setChecked in ShowLayer, so Kind changes only by
    // hand; the group boxes switch through UpdateVisibility.
    const auto typeClicked = [this](TParallaxLayerKind Kind) {
        if (FUpdating || FCurrentLayer < 0)
            return;
        FLayers[size_t(FCurrentLayer)].Kind = Kind;
        UpdateVisibility();
        RefreshList();
    };
    connect(FRbImage, &QRadioButton::clicked, this, [typeClicked] { typeClicked(plkStatic); });
    connect(FRbClock, &QRadioButton::clicked, this, [typeClicked] { typeClicked(plkClock); });
    FTrkMotionX->setValue(50);
    FTrkMotionY->setValue(50);
    UpdateTrackLabels();
    setFixedWidth(580);
}

void TfrmParallaxLayerEditor::UpdateTrackLabels()
{
    // The scales match StoreLayer and the motion handlers: 100 for motion, 10 for drift and
    // oscillation, so a drift of 125 reads "12.5".
    FLblMotionX->setText(QString::asprintf("%.2f", FTrkMotionX->value() / 100.0));
    FLblMotionY->setText(QString::asprintf("%.2f", FTrkMotionY->value() / 100.0));
    FLblDriftX->setText(QString::asprintf("%.1f", FTrkDriftX->value() / 10.0));
    FLblDriftY->setText(QString::asprintf("%.1f", FTrkDriftY->value() / 10.0));
    FLblOsc->setText(QString::asprintf("%.1f", FTrkOsc->value() / 10.0));
    FLblMaxShift->setText(QString::number(FTrkMaxShift->value()) + QStringLiteral(" px"));
}

void TfrmParallaxLayerEditor::SetSwatch(TColor Color)
{
    FSwatchColor = Color;
    FSwatch->setStyleSheet(QStringLiteral("background-color: %1").arg(ToQColor(Color).name()));
}

void TfrmParallaxLayerEditor::UpdateVisibility()
{
    // The image and clock groups follow the radio, not FLayers' Kind; the two agree because
    // ShowLayer sets the radio and typeClicked sets Kind.
    const bool has = FCurrentLayer >= 0 && FCurrentLayer < int(FLayers.size());
    FLblNone->setVisible(!has);
    for (QWidget* w : std::initializer_list<QWidget*>{FRbImage, FRbClock, FTrkMotionX, FTrkMotionY, FTrkDriftX,
                                                      FTrkDriftY, FTrkOsc, FLblMotionX, FLblMotionY, FLblDriftX,
                                                      FLblDriftY, FLblOsc})
        w->setVisible(has);
    const bool clock = has && FRbClock->isChecked();
    FGrpImage->setVisible(has && !clock);
    FGrpClock->setVisible(clock);
    FBtnRemove->setEnabled(has);
    // With 3 layers and layer 2 selected, ▲ is enabled and ▼ is disabled.
    FBtnUp->setEnabled(has && FCurrentLayer > 0);
    FBtnDown->setEnabled(has && FCurrentLayer < int(FLayers.size()) - 1);
}

// --------------------------------------------------------------- the layers

void TfrmParallaxLayerEditor::LoadConfig()
{
    int maxShift = 40;
    try {
        // If loading throws, the list is emptied and the error shown, and the editor opens with no
        // layers.
        LoadSceneConfig(FFolderPath, FLayers, maxShift);
    } catch (const Exception& e) {
        FLayers.clear();
        Fail(e.Message());
    }
    FTrkMaxShift->setValue(maxShift);
}

void TfrmParallaxLayerEditor::RefreshList()
{
    // The previous flag is restored rather than cleared, so a caller that already set FUpdating
    // keeps it set.
    const bool was = FUpdating;
    FUpdating = true;
    const int keep = FCurrentLayer;
    FList->clear();
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TLayerConfig& c = FLayers[i];
        // The rows are numbered from 1, for example "2. sky.png (X:0.50 Y:0.25)" or "3. Clock
        // (X:1.00 Y:0.00)".
        FList->addItem(c.Kind == plkClock
                           ? QString::asprintf("%d. Clock (X:%.2f Y:%.2f)", int(i) + 1, c.MotionX, c.MotionY)
                           : QString::asprintf("%d. %s (X:%.2f Y:%.2f)", int(i) + 1, c.FileName.toUtf8().constData(),
                                               c.MotionX, c.MotionY));
    }
    // keep is read before clear() because the list loses its current row; -1 leaves no row
    // selected.
    FList->setCurrentRow(keep);
    FUpdating = was;
}

void TfrmParallaxLayerEditor::SelectLayer(int Index)
{
    // An out-of-range index becomes -1, so SelectLayer(0) on an empty list shows no layer.
    FCurrentLayer = Index >= 0 && Index < int(FLayers.size()) ? Index : -1;
    FUpdating = true;
    // FUpdating is set around setCurrentRow so the row-change handler does not store the layer
    // again.
    FList->setCurrentRow(FCurrentLayer);
    FUpdating = false;
    ShowLayer();
}

void TfrmParallaxLayerEditor::ShowLayer()
{
    if (FCurrentLayer >= 0) {
        const TLayerConfig& c = FLayers[size_t(FCurrentLayer)];
        FUpdating = true;
        (c.Kind == plkClock ? FRbClock : FRbImage)->setChecked(true);
        // setValue clamps to the slider range, so a MotionX of 3.0 becomes 300, shows as 200 and
        // is stored as 2.0 by the next StoreLayer.
        FTrkMotionX->setValue(TParallaxEngine::Nearest(c.MotionX * 100.0));
        FTrkMotionY->setValue(TParallaxEngine::Nearest(c.MotionY * 100.0));
        FTrkDriftX->setValue(TParallaxEngine::Nearest(c.TimeSpeedX * 10.0));
        FTrkDriftY->setValue(TParallaxEngine::Nearest(c.TimeSpeedY * 10.0));
        FTrkOsc->setValue(TParallaxEngine::Nearest(c.Oscillation * 10.0));
        FEdtFile->setText(c.FileName);
        FEdtFormat->setText(c.ClockFormat);
        FEdtFont->setText(c.ClockFont);
        FEdtSize->setText(QString::number(c.ClockFontSize));
        SetSwatch(c.ClockColor);
        FEdtX->setText(QString::number(c.ClockX));
        FEdtY->setText(QString::number(c.ClockY));
        FEdtW->setText(QString::number(c.ClockWidth));
        FEdtH->setText(QString::number(c.ClockHeight));
        UpdateTrackLabels();
        FUpdating = false;
    }
    // UpdateVisibility also runs for -1, hiding the detail controls and showing the "Select a
    // layer" hint.
    UpdateVisibility();
}

void TfrmParallaxLayerEditor::StoreLayer()
{
    if (FCurrentLayer < 0 || FCurrentLayer >= int(FLayers.size()))
        return;
    TLayerConfig& c = FLayers[size_t(FCurrentLayer)];
    // Every field is written whatever the kind, so an image layer also keeps the clock edits.
    c.Kind = FRbClock->isChecked() ? plkClock : plkStatic;
    c.MotionX = float(FTrkMotionX->value()) / 100.0f;
    c.MotionY = float(FTrkMotionY->value()) / 100.0f;
    c.TimeSpeedX = float(FTrkDriftX->value()) / 10.0f;
    c.TimeSpeedY = float(FTrkDriftY->value()) / 10.0f;
    c.Oscillation = float(FTrkOsc->value()) / 10.0f;
    c.FileName = FEdtFile->text();
    c.ClockFormat = FEdtFormat->text();
    c.ClockFont = FEdtFont->text();
    // Unparsable text falls back to a size of 72, an X and Y of 0, a width of 500 and a height of
    // 150; an empty W field gives 500.
    c.ClockFontSize = IntOr(FEdtSize, 72);
    c.ClockX = IntOr(FEdtX, 0);
    c.ClockY = IntOr(FEdtY, 0);
    c.ClockWidth = IntOr(FEdtW, 500);
    c.ClockHeight = IntOr(FEdtH, 150);
    c.ClockColor = FSwatchColor;
}

QString TfrmParallaxLayerEditor::BringIntoFolder(const QString& Picked, const QString& Question)
{
    const QFileInfo src(Picked);
    const QString name = src.fileName();
    // cleanPath drops FFolderPath's trailing slash, so a file already in the folder matches and is
    // used by name without copying.
    if (QDir::cleanPath(src.absolutePath()) == QDir::cleanPath(FFolderPath))
        return name;
    try {
        if (!QDir().mkpath(FFolderPath))
            throw EFCreateError(QStringLiteral("Cannot create folder %1").arg(FFolderPath));
        const QString target = FFolderPath + name;
        // If the target exists and the user declines, the result is an empty string and nothing is
        // copied.
        if (QFileInfo::exists(target) && !AskYes(Question.arg(name)))
            return {};
        QFile f(Picked);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Picked, f.errorString()));
        // Read and write failures throw, are reported by the catch below, and also yield an empty
        // name.
        WriteBytes(target, f.readAll());
    } catch (const Exception& e) {
        Fail(e.Message());
        return {};
    }
    return name;
}

QString TfrmParallaxLayerEditor::PickPngIntoFolder(const QString& Question)
{
    const QStringList picked = AskFile(FileDialogRequest::Open, FFolderPath, QStringLiteral("PNG Images|*.png"));
    if (picked.isEmpty() || !QFileInfo(picked.first()).isFile())
        return {};
    return BringIntoFolder(picked.first(), Question);
}

void TfrmParallaxLayerEditor::AppendLayer(const TLayerConfig& Layer)
{
    // The current layer's edits are stored before the new layer is appended and selected, or they
    // would be lost when the selection moves.
    StoreLayer();
    FLayers.push_back(Layer);
    RefreshList();
    SelectLayer(int(FLayers.size()) - 1);
}

void TfrmParallaxLayerEditor::AddImageClick()
{
    const QString name = PickPngIntoFolder(tr("\"%1\" already exists in the folder. Overwrite?"));
    if (name.isEmpty())
        return;
    TLayerConfig c;
    c.FileName = name;
    AppendLayer(c);
}

void TfrmParallaxLayerEditor::AddClockClick()
{
    TLayerConfig c;
    c.Kind = plkClock;
    // A new clock starts with an oscillation of 2.0, which is slider position 20.
    c.Oscillation = 2.0f;
    AppendLayer(c);
}

void TfrmParallaxLayerEditor::FileClick()
{
    const QString name = PickPngIntoFolder(tr("\"%1\" already exists. Overwrite?"));
    if (!name.isEmpty())
        FEdtFile->setText(name);
}

void TfrmParallaxLayerEditor::RemoveClick()
{
    if (FCurrentLayer < 0)
        return;
    if (!AskYes(tr("Remove layer %1?").arg(FCurrentLayer + 1)))
        return;
    const int at = FCurrentLayer;
    FLayers.erase(FLayers.begin() + at);
    // -1 is set first because the erased index is no longer valid; the removed layer's unsaved
    // edits are dropped with it.
    FCurrentLayer = -1;
    RefreshList();
    // The same position is reselected, or the new last one: removing index 2 of 3 selects min(2,
    // 1) = 1, and removing the only layer gives -1.
    SelectLayer(std::min(at, int(FLayers.size()) - 1));
}

void TfrmParallaxLayerEditor::MoveClick(int Delta)
{
    // Layer 0 with Delta -1 gives to = -1, so nothing moves.
    const int to = FCurrentLayer + Delta;
    if (FCurrentLayer < 0 || to < 0 || to >= int(FLayers.size()))
        return;
    // Storing before the swap makes the unsaved edits move with the layer.
    StoreLayer();
    std::swap(FLayers[size_t(FCurrentLayer)], FLayers[size_t(to)]);
    // FCurrentLayer is set before RefreshList so that its kept row is the layer's new position.
    FCurrentLayer = to;
    RefreshList();
    SelectLayer(to);
}

void TfrmParallaxLayerEditor::FontClick()
{
    QFont font(FEdtFont->text());
    // An unparsable size seeds the dialog with 72, and the seed is clamped to 1..2000.
    font.setPointSize(std::clamp(IntOr(FEdtSize, 72), 1, 2000));
    if (!Dialogs().FontDialog(font))
        return;
    // Only the text fields change here; the layer gets the font on the next StoreLayer.
    FEdtFont->setText(font.family());
    FEdtSize->setText(QString::number(font.pointSize()));
}

void TfrmParallaxLayerEditor::ColorClick()
{
    QColor c = ToQColor(FSwatchColor);
    if (Dialogs().ColorDialog(c))
        SetSwatch(FromQColor(c));
}

// ------------------------------------------------------- saving, exporting

void TfrmParallaxLayerEditor::SaveClick()
{
    StoreLayer();
    if (FLayers.empty()) {
        Warn(tr("Add at least one layer before saving."));
        return;
    }
    // Only image layers are checked: the first one without a file name is selected and warned
    // about, and nothing is saved.
    for (size_t i = 0; i < FLayers.size(); ++i)
        if (FLayers[i].Kind == plkStatic && FLayers[i].FileName.trimmed().isEmpty()) {
            SelectLayer(int(i));
            Warn(tr("Layer %1 (Image) needs a PNG file.").arg(int(i) + 1));
            return;
        }
    try {
        SaveSceneConfig(FFolderPath, FLayers, FTrkMaxShift->value());
    } catch (const Exception& e) {
        // On failure the dialog stays open and FSaved stays false.
        Fail(e.Message());
        return;
    }
    FSaved = true;
    accept();
}

void TfrmParallaxLayerEditor::ExportClick()
{
    StoreLayer();
    if (FLayers.empty()) {
        Warn(tr("Add at least one layer before exporting."));
        return;
    }
    const QStringList picked = AskFile(FileDialogRequest::Save, FFolderPath, QStringLiteral("Parallax Files|*.plx2lr"),
                                       QStringLiteral("plx2lr"));
    if (picked.isEmpty())
        return;
    TParallaxEngine e;
    e.MaxShift = FTrkMaxShift->value();
    // Exports always use 30 as the target frame rate.
    e.TargetFPS = 30;
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TLayerConfig& c = FLayers[i];
        TParallaxLayer l;
        CopyLayerMotion(l, c);
        if (c.Kind == plkClock) {
            // ClockRect holds left, top, right and bottom; right and bottom are summed in 64 bits
            // before narrowing, so X 200 and W 500 give right 700.
            l.ClockRect = {c.ClockX, c.ClockY, int32_t(int64_t(c.ClockX) + c.ClockWidth),
                           int32_t(int64_t(c.ClockY) + c.ClockHeight)};
        } else {
            const QString path = SceneFilePath(FFolderPath, c.FileName);
            QFile f(path);
            // The export stops at the first layer whose PNG is missing, unopenable or empty,
            // before anything is written.
            if (path.isEmpty() || !QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
                Fail(tr("Layer %1: PNG file not found: %2").arg(int(i) + 1).arg(FFolderPath + c.FileName));
                return;
            }
            l.PngData = f.readAll();
            if (l.PngData.isEmpty()) {
                Fail(tr("Layer %1: PNG file not found: %2").arg(int(i) + 1).arg(path));
                return;
            }
        }
        e.AddLayer(l);
    }
    try {
        // Only the first picked name is used.
        e.SaveToFile(picked.first());
    } catch (const Exception& ex) {
        Fail(ex.Message());
        return;
    }
    ShowMessageBox(tr("Exported successfully."), ApplicationTitle(), MB_OK | MB_ICONINFORMATION);
}

void TfrmParallaxLayerEditor::ImportClick()
{
    const QStringList picked =
        AskFile(FileDialogRequest::Open, FFolderPath, QStringLiteral("Parallax Files|*.plx2lr"));
    if (picked.isEmpty() || !QFileInfo(picked.first()).isFile())
        return;
    // The layers are built in a local vector so FLayers is untouched if the import fails, but PNG
    // files already written before the failure stay in the folder.
    TParallaxEngine e;
    std::vector<TLayerConfig> layers;
    try {
        // Only the layers' PNG bytes are copied out: nothing is decoded.
        e.LoadFromFile(picked.first(), false);
        if (!QDir().mkpath(FFolderPath))
            throw EFCreateError(QStringLiteral("Cannot create folder %1").arg(FFolderPath));
        for (int i = 0; i < e.LayerCount(); ++i) {
            const TParallaxLayer& l = e.GetLayer(i);
            TLayerConfig c;
            CopyLayerMotion(c, l);
            if (l.Kind == plkClock) {
                c.ClockX = l.ClockRect.Left;
                c.ClockY = l.ClockRect.Top;
                // The width and height come back as differences taken in 64 bits: rect (200, 200,
                // 700, 350) gives W 500 and H 150.
                c.ClockWidth = int(int64_t(l.ClockRect.Right) - l.ClockRect.Left);
                c.ClockHeight = int(int64_t(l.ClockRect.Bottom) - l.ClockRect.Top);
            } else {
                // Generated names only; an existing file is replaced only when the user says so.
                const QString base = QStringLiteral("layer%1").arg(i + 1);
                QString name = base + QStringLiteral(".png");
                // When layerN.png exists and the user declines, the numbered names _2, _3, … are
                // tried until a free one is found; with layer1.png and layer1_2.png present this
                // gives layer1_3.png. Yes overwrites the file.
                if (QFileInfo::exists(FFolderPath + name)
                    && !AskYes(tr("\"%1\" already exists in the folder. Overwrite?").arg(name)))
                    for (int n = 2; QFileInfo::exists(FFolderPath + name); ++n)
                        name = base + QStringLiteral("_%1.png").arg(n);
                WriteBytes(FFolderPath + name, l.PngData);
                c.FileName = name;
            }
            layers.push_back(c);
        }
    } catch (const Exception& ex) {
        Fail(ex.Message());
        return;
    }
    FLayers = std::move(layers);
    // The file's MaxShift is clamped to the slider range, so 300 becomes 200.
    FTrkMaxShift->setValue(std::clamp(e.MaxShift, 5, 200));
    // The previous list is replaced without StoreLayer; nothing reaches the scene config until
    // Save.
    FCurrentLayer = -1;
    RefreshList();
    SelectLayer(FLayers.empty() ? -1 : 0);
}
