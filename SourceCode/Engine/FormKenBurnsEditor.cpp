/*
 * Editor for the Ken Burns parameters: zoom and pan percentages, frame rate and easing. EditParams
 * builds the form, fills it, shows it and returns at once. OK collects the values into a copy of
 * the given parameters, closes the form and then passes that copy to the handler. Cancel, Escape
 * or the close button close the form without calling the handler. The form deletes itself on
 * close.
 */
#include "FormKenBurnsEditor.h"

#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "Vcl/Spin.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

TSpinEdit* MakeSpin(QWidget* Parent, const QString& Name, int Min, int Max, int Value)
{
    auto* s = new TSpinEdit(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->SetMinValue(Min);
    s->SetMaxValue(Max);
    s->SetValue(Value);
    return s;
}

}  // namespace

TfrmKenBurnsEditor::TfrmKenBurnsEditor(QWidget* Owner) : QWidget(Owner)
{
    setObjectName(QStringLiteral("frmKenBurnsEditor"));
    setWindowTitle(QStringLiteral("Ken Burns Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    spnZoom = MakeSpin(this, QStringLiteral("spnZoom"), 5, 80, 30);
    spnPan = MakeSpin(this, QStringLiteral("spnPan"), 0, 60, 25);
    spnFrameRate = MakeSpin(this, QStringLiteral("spnFrameRate"), 2, 60, 30);
    cmbEasing = new QComboBox(this);
    cmbEasing->setObjectName(QStringLiteral("cmbEasing"));
    // Items are added in enum order, so a combo index stands for the easing value in both
    // GuiFromParams and ParamsFromGui.
    for (int i = etLinear; i <= etEaseOut; ++i)
        cmbEasing->addItem(EasingToStr(TEasingType(i)));
    form->addRow(QStringLiteral("Zoom %"), spnZoom);
    form->addRow(QStringLiteral("Pan %"), spnPan);
    form->addRow(QStringLiteral("Frame rate"), spnFrameRate);
    form->addRow(QStringLiteral("Easing"), cmbEasing);
    outer->addLayout(form);
    auto* tip = new QLabel(QStringLiteral("Tip: Works best with high resolution images"), this);
    tip->setObjectName(QStringLiteral("lblTip"));
    outer->addWidget(tip);
    auto* row = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    outer->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

TfrmKenBurnsEditor* TfrmKenBurnsEditor::EditParams(const RKenBurnsParams& Params, TOnOK OnOK, QWidget* Owner)
{
    // Without an owner, the application's main form becomes the parent.
    auto* form = new TfrmKenBurnsEditor(Owner ? Owner : ApplicationMainForm());
    form->FOnOK = std::move(OnOK);
    form->GuiFromParams(Params);
    TAppData::ShowModal(form);
    return form;
}

void TfrmKenBurnsEditor::GuiFromParams(const RKenBurnsParams& Params)
{
    // The full parameters are stored, so fields the dialog does not edit pass through
    // ParamsFromGui unchanged.
    FParams = Params;
    spnZoom->SetValue(Params.ZoomPercent);
    spnPan->SetValue(Params.PanPercent);
    // The interval in milliseconds is shown as frames per second, so 33 ms shows as 1000/33 ≈
    // 30.3, rounded to 30. A zero or negative interval shows 30.
    spnFrameRate->SetValue(Params.FrameInterval > 0 ? int(std::nearbyint(1000.0 / Params.FrameInterval)) : 30);
    cmbEasing->setCurrentIndex(int(Params.Easing));
}

RKenBurnsParams TfrmKenBurnsEditor::ParamsFromGui() const
{
    RKenBurnsParams p = FParams;
    p.ZoomPercent = spnZoom->Value();
    p.PanPercent = spnPan->Value();
    const int rate = spnFrameRate->Value();
    // Frames per second go back to an interval: 30 gives 33 ms and 60 gives 16.67, rounded to 17.
    // Showing and saving therefore need not return the same interval.
    p.FrameInterval = rate > 0 ? int(std::nearbyint(1000.0 / rate)) : 33;
    p.Easing = IntToEasing(cmbEasing->currentIndex());
    return p;
}

void TfrmKenBurnsEditor::OkClick()
{
    const RKenBurnsParams p = ParamsFromGui();
    // The values and the handler are copied before close(), so nothing is read from the form after
    // the close schedules its deletion, and the handler runs with the dialog already closed.
    TOnOK handler = FOnOK;
    close();
    if (handler)
        handler(p);
}

void TfrmKenBurnsEditor::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Return or Enter acts as OK from anywhere in the form.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        OkClick();
        return;
    }
    QWidget::keyPressEvent(Event);
}
