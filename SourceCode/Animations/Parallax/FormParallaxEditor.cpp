/*
 * Builds the parallax settings dialog in code, fills it from the plug-in's Parameters and writes
 * the controls back into them on OK. ShowEditorModal constructs the dialog, builds the controls
 * before ShowSettings fills them, and shows it without blocking. Each slider change redraws all
 * three value labels through UpdateLabels. The layer editor opens on the chosen folder, or on the
 * demo scene folder when none is set, and only a save there puts that folder into the folder
 * field.
 */
#include "FormParallaxEditor.h"

#include "FormParallaxLayerEditor.h"
#include "ParallaxScene.h"
#include "PluginParallax.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "VmPluginHost.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

TfrmParallaxEditor::TfrmParallaxEditor(TPlgParallax* aPlugin)
    : QDialog(nullptr), FPlugin(aPlugin)
{
    setObjectName(QStringLiteral("frmParallaxEditor"));
}

TfrmParallaxEditor* TfrmParallaxEditor::ShowEditorModal(TPlgParallax* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmParallaxEditor: aPlugin cannot be nil"));
    auto* form = new TfrmParallaxEditor(aPlugin);
    // The dialog deletes itself once closed, so the returned pointer dangles after Closed; callers
    // should keep it in a QPointer.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle(tr("Parallax Settings"));
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // BuildControls must run first: ShowSettings dereferences the widget members, which stay null
    // until they are built.
    form->BuildControls();
    form->ShowSettings();
    form->setWindowModality(Qt::ApplicationModal);
    // finished fires for accept and reject alike, so Closed carries Accepted from OK and Rejected
    // from Cancel or the window's close box.
    connect(form, &QDialog::finished, form, [form](int Result) { emit form->Closed(Result); });
    form->show();
    // Centring happens after show so that width and height are the laid-out sizes; a 400-wide
    // dialog on a 1920-wide area gets x = 960 - 200 = 760.
    if (QScreen* screen = form->screen())
        form->move(screen->availableGeometry().center() - QPoint(form->width() / 2, form->height() / 2));
    form->raise();
    form->activateWindow();
    return form;
}

void TfrmParallaxEditor::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    // Each call adds a grid with the caption and the right-aligned value label on row 0 and the
    // slider spanning both columns on row 1, and hands the new widgets back through the reference
    // parameters.
    const auto track = [this, root](const QString& Name, const QString& Caption, int Min, int Max, QSlider*& Track,
                                    QLabel*& Value) {
        auto* row = new QGridLayout;
        row->addWidget(new QLabel(Caption, this), 0, 0);
        Value = new QLabel(this);
        Value->setObjectName(QStringLiteral("lbl") + Name);
        Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(Value, 0, 1);
        Track = new QSlider(Qt::Horizontal, this);
        Track->setObjectName(QStringLiteral("trk") + Name);
        Track->setRange(Min, Max);
        row->addWidget(Track, 1, 0, 1, 2);
        root->addLayout(row);
        connect(Track, &QSlider::valueChanged, this, [this] { UpdateLabels(); });
    };

    root->addWidget(new QLabel(tr("Layer Folder:"), this));
    auto* folderRow = new QHBoxLayout;
    FEdtFolder = new QLineEdit(this);
    FEdtFolder->setObjectName(QStringLiteral("edtFolder"));
    FEdtFolder->setReadOnly(true);
    folderRow->addWidget(FEdtFolder, 1);
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    // Only OK is the default button, so Enter triggers OK whichever button has focus.
    browse->setAutoDefault(false);
    folderRow->addWidget(browse);
    root->addLayout(folderRow);
    FLblStatus = new QLabel(this);
    FLblStatus->setObjectName(QStringLiteral("lblStatus"));
    FLblStatus->setStyleSheet(QStringLiteral("color: grey"));
    root->addWidget(FLblStatus);

    track(QStringLiteral("MaxShift"), tr("Max Shift (pixels)"), 5, 200, FTrkMaxShift, FLblMaxShift);
    track(QStringLiteral("Smooth"), tr("Smoothing (lower = smoother)"), 1, 50, FTrkSmooth, FLblSmooth);
    track(QStringLiteral("Fps"), tr("Target FPS"), 10, 60, FTrkFps, FLblFps);

    auto* layers = new QPushButton(tr("Layer Editor..."), this);
    layers->setObjectName(QStringLiteral("btnLayerEditor"));
    layers->setAutoDefault(false);
    root->addWidget(layers);

    auto* bottom = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName(QStringLiteral("btnReset"));
    reset->setAutoDefault(false);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    bottom->addWidget(ok);
    bottom->addStretch();
    bottom->addWidget(reset);
    bottom->addStretch();
    bottom->addWidget(cancel);
    root->addLayout(bottom);

    connect(browse, &QPushButton::clicked, this, &TfrmParallaxEditor::BrowseClick);
    connect(layers, &QPushButton::clicked, this, &TfrmParallaxEditor::LayerEditorClick);
    connect(ok, &QPushButton::clicked, this, &TfrmParallaxEditor::OkClick);
    connect(reset, &QPushButton::clicked, this, &TfrmParallaxEditor::ResetClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(400);
}

void TfrmParallaxEditor::UpdateLabels()
{
    FLblMaxShift->setText(QString::number(FTrkMaxShift->value()) + QStringLiteral(" px"));
    // SmoothFactor is kept as the raw slider integer and shown divided by 100, so the range 1..50
    // reads 0.01..0.50 and 15 reads "0.15".
    FLblSmooth->setText(QString::asprintf("%.2f", FTrkSmooth->value() / 100.0));
    FLblFps->setText(QString::number(FTrkFps->value()) + QStringLiteral(" fps"));
}

void TfrmParallaxEditor::ShowSettings()
{
    // FPlugin is a QPointer, so it becomes null once the plug-in object is destroyed; the controls
    // then keep their build-time values.
    if (!FPlugin)
        return;
    const RParallaxSettings& p = FPlugin->Parameters;
    FEdtFolder->setText(p.LayerFolder);
    // QSlider clamps to its range, so a stored MaxShift of 300 shows as 200 and is saved as 200 on
    // OK.
    FTrkMaxShift->setValue(p.MaxShift);
    FTrkSmooth->setValue(p.SmoothFactor);
    FTrkFps->setValue(p.TargetFPS);
    // setValue emits nothing when the value is unchanged, so the labels are filled here
    // explicitly.
    UpdateLabels();
    FLblStatus->setText(p.LayerFolder.isEmpty() ? tr("No layer folder selected") : QString());
}

void TfrmParallaxEditor::BrowseClick()
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Folder;
    req.Title = tr("Select Parallax Layer Folder");
    req.InitialDir = FEdtFolder->text();
    const QStringList picked = Dialogs().FileDialog(req);
    // An empty list means the dialog was cancelled; either way the folder field stays as it was.
    if (picked.isEmpty() || !QFileInfo(picked.first()).isDir())
        return;
    FEdtFolder->setText(picked.first());
    FLblStatus->clear();
}

void TfrmParallaxEditor::LayerEditorClick()
{
    // FLayerEditor nulls itself when the layer editor deletes itself on close, so only one layer
    // editor is open at a time.
    if (FLayerEditor) {
        FLayerEditor->raise();
        return;
    }
    QString folder = FEdtFolder->text();
    if (folder.isEmpty()) {
        folder = DemoSceneFolder();
        QDir().mkpath(folder);
    }
    // The callback can run after this dialog has closed and deleted itself; the QPointer turns it
    // into a no-op then.
    QPointer<TfrmParallaxEditor> self(this);
    FLayerEditor = TfrmParallaxLayerEditor::EditFolder(folder, [self, folder](bool Saved) {
        if (!self || !Saved)
            return;
        // The folder only reaches Parameters when OK is pressed afterwards.
        self->FEdtFolder->setText(folder);
        self->FLblStatus->setText(tr("Layers updated"));
    });
}

void TfrmParallaxEditor::OkClick()
{
    if (FPlugin) {
        RParallaxSettings& p = FPlugin->Parameters;
        p.LayerFolder = FEdtFolder->text();
        p.MaxShift = FTrkMaxShift->value();
        p.SmoothFactor = FTrkSmooth->value();
        p.TargetFPS = FTrkFps->value();
        // Also for a monitor without a section yet: writing creates it.
        if (IMonitorState* state = FPlugin->MonitorState())
            p.Save(state->OpenIni().get());
    }
    accept();
}

void TfrmParallaxEditor::ResetClick()
{
    // Parameters are reset in memory right away, before OK or Cancel; only OK writes them to the
    // INI section.
    if (FPlugin)
        FPlugin->Parameters.Reset();
    ShowSettings();
}

TfrmParallaxLayerEditor* TfrmParallaxEditor::LayerEditor() const
{
    return FLayerEditor;
}
