/*
 * Builds and runs the frame animation settings dialog: the constructor lays out a per-folder group
 * (delay spin, speed label, pendulum box, override warning) and a global RAM budget group, then
 * wires the controls. Either ShowEditorModal overload sets Plugin and Folder (or Folder alone)
 * before LoadValues reads the current values, from the plug-in when there is one or through
 * TPlgAnimFrames::ReadFolderIni otherwise, and records them in FInitialDelay and FInitialPendulum.
 * Delay and pendulum edits reach a plug-in at once through DelayChanged and the checkbox handler.
 * btnOkClick then saves only what differs from the recorded values, the global budget first, and
 * returns false to keep the dialog open when a save throws.
 */
#include "FormAnimFramesEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "Vcl/Spin.h"
#include "VmWallpaper.h"
#include "pluginAnimFrames.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cxxabi.h>
#include <typeinfo>

namespace {

// Gives the dynamic type name of the exception, demangled through the C++ ABI call; when
// demangling fails (nonzero status or null result) the raw mangled name is used instead, and
// std::free runs in both cases because freeing a null pointer does nothing.
QString ClassNameOf(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // With a null buffer the demangler allocates the result with malloc, which is why it is
    // released with std::free below rather than delete.
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString out = QString::fromLatin1(status == 0 && name ? name : mangled);
    std::free(name);
    return out;
}

}  // namespace

TfrmAnimFramesEditor::TfrmAnimFramesEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmAnimFramesEditor"));
    setWindowTitle(QStringLiteral("Frame Animation Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing frees the form, so a pointer returned by ShowEditorModal must not be used after the
    // dialog closes.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    grpFolder = new TBrixGroupBox(QStringLiteral("  This folder  "), this);
    grpFolder->setObjectName(QStringLiteral("grpFolder"));
    auto* folder = new QVBoxLayout(grpFolder);
    lblFolder = new QLabel(grpFolder);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setWordWrap(true);
    folder->addWidget(lblFolder);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel(QStringLiteral("Frame delay"), grpFolder));
    // The 10..5000 ms range is repeated in the clamps of LoadValues and btnOkClick and in the
    // check of DelayChanged; change them together.
    spnDelay = MakeDialogSpin(grpFolder, QStringLiteral("spnDelay"), 10, 5000, 300, 10);
    spnDelay->setToolTip(QStringLiteral(
        "Time between frames in milliseconds. 300 = ~3.3 fps (default). Changes apply live to the running animation."));
    delayRow->addWidget(spnDelay);
    delayRow->addWidget(new QLabel(QStringLiteral("ms"), grpFolder));
    delayRow->addStretch(1);
    folder->addLayout(delayRow);
    lblSpeed = new QLabel(grpFolder);
    lblSpeed->setObjectName(QStringLiteral("lblSpeed"));
    folder->addWidget(lblSpeed);
    chkPendulum = new QCheckBox(QStringLiteral("At end, play in reverse (pendulum)"), grpFolder);
    chkPendulum->setObjectName(QStringLiteral("chkPendulum"));
    folder->addWidget(chkPendulum);
    lblOverride = new QLabel(
        QStringLiteral("A per-wallpaper Delay override is active and will hide this setting at playback."), grpFolder);
    lblOverride->setObjectName(QStringLiteral("lblOverride"));
    lblOverride->setWordWrap(true);
    lblOverride->setStyleSheet(QStringLiteral("color: #b00000"));
    lblOverride->setVisible(false);
    folder->addWidget(lblOverride);
    layout->addWidget(grpFolder);

    grpGlobal = new TBrixGroupBox(QStringLiteral("  Global (all frame animations)  "), this);
    grpGlobal->setObjectName(QStringLiteral("grpGlobal"));
    auto* global = new QVBoxLayout(grpGlobal);
    auto* budgetRow = new QHBoxLayout;
    budgetRow->addWidget(new QLabel(QStringLiteral("RAM budget"), grpGlobal));
    // The 1..50 percent range is repeated in the clamp of btnOkClick.
    spnBudget = MakeDialogSpin(grpGlobal, QStringLiteral("spnBudget"), 1, 50, 20, 1);
    spnBudget->setToolTip(QStringLiteral("1..50 percent. Default: 20. Takes effect the next time a frame animation starts."));
    budgetRow->addWidget(spnBudget);
    budgetRow->addWidget(new QLabel(QStringLiteral("%  of total physical RAM (max 50%)"), grpGlobal));
    budgetRow->addStretch(1);
    global->addLayout(budgetRow);
    lblBudgetInfo = new QLabel(
        QStringLiteral("When the total decoded size of all frames fits in this budget, every frame is pre-decoded for "
                       "fast playback. Otherwise Velora streams frames from disk with a small LRU cache. Default: "
                       "20%.\nThis setting takes effect the next time a frame animation starts."),
        grpGlobal);
    lblBudgetInfo->setObjectName(QStringLiteral("lblBudgetInfo"));
    lblBudgetInfo->setWordWrap(true);
    global->addWidget(lblBudgetInfo);
    layout->addWidget(grpGlobal);

    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"),
                             QStringLiteral("Save settings & close.\nHint: press <Enter> to OK."));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
                                 QStringLiteral("Close without saving.\nHint: press <Escape> to cancel."));
    layout->addLayout(MakeButtonRow({}, {btnOK, btnCancel}));

    // Each value change updates the speed label and pushes the delay to a running plug-in;
    // LoadValues blocks this signal while it fills the spin, so loading pushes nothing.
    connect(spnDelay, qOverload<int>(&QSpinBox::valueChanged), this, [this] { DelayChanged(); });
    // clicked is emitted only for user clicks, not for setChecked, so filling the box in
    // LoadValues does not call ApplyPendulum.
    connect(chkPendulum, &QCheckBox::clicked, this, [this] {
        if (Plugin)
            Plugin->ApplyPendulum(chkPendulum->isChecked());
    });
    // The dialog closes only when every needed save succeeded; after a failure it stays open with
    // the edits, so the user can retry or cancel.
    WireOkCancel(this, btnOK, btnCancel, [this] {
        if (btnOkClick())
            close();
    });
    setMinimumWidth(460);
}

TfrmAnimFramesEditor::~TfrmAnimFramesEditor()
{
    DoDestroy();
}

TfrmAnimFramesEditor* TfrmAnimFramesEditor::ShowEditorModal(TPlgAnimFrames* aPlugin)
{
    TAppData::RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmAnimFramesEditor: plug-in cannot be nil"));
    return OpenSettingsDialog<TfrmAnimFramesEditor>([aPlugin](TfrmAnimFramesEditor& Form) {
        Form.Plugin = aPlugin;
        // Folder is kept as well: if the plug-in is destroyed while the dialog is open the
        // QPointer reads null, and OK then writes to this folder through WriteFolderIniOf.
        Form.Folder = aPlugin->GetFolderPath();
        Form.LoadValues();
    });
}

TfrmAnimFramesEditor* TfrmAnimFramesEditor::ShowEditorModal(const QString& aFolder)
{
    TAppData::RaiseIfStillInitializing();
    Assert(!aFolder.isEmpty(), QStringLiteral("TfrmAnimFramesEditor: folder cannot be empty"));
    return OpenSettingsDialog<TfrmAnimFramesEditor>([&aFolder](TfrmAnimFramesEditor& Form) {
        // Without a plug-in nothing acts live and the override warning stays hidden; values come
        // from and go to the folder's settings only.
        Form.Folder = aFolder;
        Form.LoadValues();
    });
}

void TfrmAnimFramesEditor::LoadValues()
{
    int delay = 300;
    bool pendulum = false;
    if (Plugin) {
        delay = Plugin->GetDelayMs();
        pendulum = Plugin->GetPendulum();
    } else {
        TPlgAnimFrames::ReadFolderIni(Folder, delay, pendulum);
    }
    // Stored values outside the spin's range are pulled in, e.g. 2 becomes 10 and 9000 becomes
    // 5000; FInitialDelay records the clamped value, so OK does not rewrite such a value unless
    // the user changes it.
    delay = std::clamp(delay, 10, 5000);
    FInitialDelay = delay;
    FInitialPendulum = pendulum;
    lblFolder->setText(QStringLiteral("Folder:  ") + Folder);
    {
        // The blocker keeps this programmatic change from reaching DelayChanged, which would
        // otherwise call ApplyDelay; the speed label is refreshed explicitly below instead.
        const QSignalBlocker block(spnDelay);
        spnDelay->SetValue(delay);
    }
    chkPendulum->setChecked(pendulum);
    UpdateSpeed();
    lblOverride->setVisible(IsDelayOverridden());
    spnBudget->SetValue(TPlgAnimFrames::RAMBudgetPct());
}

bool TfrmAnimFramesEditor::IsDelayOverridden() const
{
    // Any missing link in the chain gives false, so a dialog opened for a folder alone never shows
    // the warning.
    return Plugin && Plugin->Wallpaper && Plugin->Wallpaper->AnimParams &&
           Plugin->Wallpaper->AnimParams->DelayType == fdUser;
}

void TfrmAnimFramesEditor::UpdateSpeed()
{
    // The max guards the division; with the spin's minimum of 10 it does not change the result.
    // Example: 300 ms gives 1000 / 300 = 3.33 fps, 10 ms gives 100.00 fps.
    const int delay = std::max(1, spnDelay->Value());
    lblSpeed->setText(QStringLiteral("Playback speed: ") + QString::number(1000.0 / delay, 'f', 2) +
                      QStringLiteral(" fps"));
}

void TfrmAnimFramesEditor::DelayChanged()
{
    UpdateSpeed();
    const int v = spnDelay->Value();
    // Only an in-range value is pushed live; the dialog's own saved values stay untouched until
    // OK.
    if (Plugin && v >= 10 && v <= 5000)
        Plugin->ApplyDelay(v);
}

bool TfrmAnimFramesEditor::btnOkClick()
{
    const int delay = std::clamp(spnDelay->Value(), 10, 5000);
    const int budget = std::clamp(spnBudget->Value(), 1, 50);
    const bool pendulum = chkPendulum->isChecked();
    // The global budget is handled first; when its save throws, the in-memory budget goes back to
    // its old value and the folder settings are not written at all.
    if (budget != TPlgAnimFrames::RAMBudgetPct()) {
        const int old = TPlgAnimFrames::RAMBudgetPct();
        TPlgAnimFrames::SetRAMBudgetPct(budget);
        try {
            TPlgAnimFrames::SaveSettings();
        } catch (const std::exception& e) {
            TPlgAnimFrames::SetRAMBudgetPct(old);
            MessageWarning(QStringLiteral("Could not save the global RAM budget:\n\n") + ClassNameOf(e) +
                           QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return false;
        }
    }
    // With a plug-in, values already applied live still count as changes here because they are
    // compared with the values recorded at load time.
    if (delay != FInitialDelay || pendulum != FInitialPendulum) {
        try {
            if (Plugin) {
                Plugin->WriteFolderIni(delay, pendulum);
                // The saved values are applied again so the running animation matches what was
                // written.
                Plugin->ApplyDelay(delay);
                Plugin->ApplyPendulum(pendulum);
            } else {
                TPlgAnimFrames::WriteFolderIniOf(Folder, delay, pendulum);
            }
        } catch (const std::exception& e) {
            // A budget saved just before stays saved; a retry skips it because RAMBudgetPct now
            // equals the spin's value.
            MessageWarning(QStringLiteral("Could not save per-folder settings:\n\n") + ClassNameOf(e) +
                           QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                           QStringLiteral("\n\nThe folder may be read-only or on an unavailable network share."));
            return false;
        }
        // The recorded values follow a successful write, so a later OK with no new edits writes
        // nothing.
        FInitialDelay = delay;
        FInitialPendulum = pendulum;
    }
    return true;
}
