#pragma once
// "Multimonitor config": chooses how the monitors share the wallpaper
// (clone, expand, individual). OK and Enter store the style; Apply stores
// it and shows the next item at once ("The playlist is empty!" when there
// is none). Clone and expand need two monitors. "..." opens the desktop's
// display settings.
//
// Modal without a nested event loop: ShowEditor returns the open dialog at
// once; it frees itself when closed, and closes when its list goes. Main
// thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class TBrixGroupBox;
class TMonitors;
class TQuillRadioButton;

class TfrmMultimonCfg : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmMultimonCfg(QWidget* Owner = nullptr);
    ~TfrmMultimonCfg() override;

    // Refuses while the program initializes; asserts the list. OnStyleSet
    // runs after every new style (the panel lays its tiles out again).
    static TfrmMultimonCfg* ShowEditor(TMonitors* aMonitors, std::function<void()> OnStyleSet = {});

    void GuiFromObject();
    void ObjectFromGui();
    void OkClick();
    void ApplyClick();
    void ControlPanelClick();

    TBrixGroupBox* grpMultiSpan = nullptr;
    TQuillRadioButton* radSpanClone = nullptr;
    TQuillRadioButton* radSpanExpand = nullptr;
    TQuillRadioButton* radSpanIndiv = nullptr;
    QLabel* lblMonDetails = nullptr;
    QPushButton* btnControlPanel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QPointer<TMonitors> Monitors;
    std::function<void()> FOnStyleSet;
};
