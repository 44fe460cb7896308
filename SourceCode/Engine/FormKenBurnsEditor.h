#pragma once
// "Ken Burns Settings": edits a copy of the Ken Burns motion's settings
// (zoom, pan, frame rate, easing; not the duration). OK hands the edited
// copy to the caller's handler; Cancel and Escape drop it.
//
// Modal without a nested event loop: EditParams returns the open dialog at
// once; it frees itself when closed. Main thread only.

#include "VmKenBurns.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QPushButton;
class TSpinEdit;

class TfrmKenBurnsEditor : public QWidget {
    Q_OBJECT
public:
    using TOnOK = std::function<void(const RKenBurnsParams& Params)>;

    explicit TfrmKenBurnsEditor(QWidget* Owner = nullptr);

    // Shows Params; OnOK receives the edited copy on OK.
    static TfrmKenBurnsEditor* EditParams(const RKenBurnsParams& Params, TOnOK OnOK, QWidget* Owner = nullptr);

    void GuiFromParams(const RKenBurnsParams& Params);
    // The edited copy: frame interval Round(1000 / rate) (ties to even),
    // 33 ms for a rate of 0 or less.
    RKenBurnsParams ParamsFromGui() const;
    void OkClick();

    TSpinEdit* spnZoom = nullptr;
    TSpinEdit* spnPan = nullptr;
    TSpinEdit* spnFrameRate = nullptr;
    QComboBox* cmbEasing = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    RKenBurnsParams FParams;
    TOnOK FOnOK;
};
