/*
 * Builds the matrix effect's dialog: a fixed-size black window with one centered green label and
 * no settings. ShowEditorModal refuses while the application initializes, asserts the plug-in, and
 * creates the form under the main window. It then restores the form's saved state, shows it
 * modally and returns the form, which TPlgMatrix keeps in a QPointer.
 */
#include "pluginMatrixEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "VmPluginHost.h"
#include "pluginMatrix.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

TfrmMatrix::TfrmMatrix(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmMatrix"));
    setWindowTitle(tr("The Matrix"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // caFree makes the form delete itself when closed, which clears the plug-in's QPointer.
    DefaultCloseAction = caFree;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0x40, 0xE0, 0x40));
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Blue pill or red pill?"), this);
    label->setObjectName(QStringLiteral("lblPill"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    setFixedSize(339, 295);
}

TfrmMatrix::~TfrmMatrix()
{
    DoDestroy();
}

TfrmMatrix* TfrmMatrix::ShowEditorModal(TPlgMatrix* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmMatrix.ShowEditorModal: aPlugin cannot be nil"));
    auto* form = new TfrmMatrix(ApplicationMainForm());
    form->LoadFormState();
    form->Plugin = aPlugin;
    TAppData::ShowModal(form);
    return form;
}

void TfrmMatrix::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TQuillForm::keyPressEvent(Event);
}
