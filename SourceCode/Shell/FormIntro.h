#pragma once
// TfrmIntro: the first-run wizard ("Preparation"). Step 1 fills the new
// playlist (the user's pictures folder or the shipped wallpapers), step 2
// picks the simplified or the full interface, switched at once on the main
// window. "OK" closes it only while "I accept the license agreement" is
// checked. The start-up shows it modally on the first run through the
// secondary-window table (swFirstRun, RegisterFirstRunWindow); it frees
// itself when it closes. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TInternetLabel;

// The agreement page on the product's web site.
inline constexpr const char* kAgreementUrl = "https://velora-wallpaper.org/license/";

class TfrmIntro : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmIntro(QWidget* Owner = nullptr);
    ~TfrmIntro() override;

    // "Next": with "Add a bunch of online images" ticked, the Internet is
    // checked too (CheckOnline).
    void btnNextClick();
    // Checks on a worker whether the connectivity page answers; when it does
    // not, step 2 says so (lblOffline) and the log has a warning, the latter
    // also when the wizard has closed meanwhile.
    void CheckOnline();
    enum class TOnlineCheck { None, Checking, Online, Offline };
    TOnlineCheck OnlineCheck() const { return FOnlineCheck; }
    // The page the check fetches; unset: the product's connectivity address.
    static inline std::function<QString()> ConnectivityUrl;
    void btnOKClick();
    void MoreHintsClick();
    // A radio button of the interface group was clicked.
    void InterfaceClick();

    QLabel* lblWelcome = nullptr;
    QLabel* lblSlogan = nullptr;
    QLabel* lblShortHint = nullptr;
    QLabel* lblMoreHints = nullptr;
    QLabel* lblLongHint = nullptr;
    TInternetLabel* lblEula = nullptr;
    QCheckBox* chkAgree = nullptr;
    QGroupBox* grpPlaylist = nullptr;
    QCheckBox* chkMyPictures = nullptr;
    QCheckBox* chkOnline = nullptr;
    QPushButton* btnNext = nullptr;
    QLabel* lblOffline = nullptr;
    QGroupBox* grpGUI = nullptr;
    QRadioButton* radFull = nullptr;
    QRadioButton* radSimple = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    bool CloseQuery() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    TOnlineCheck FOnlineCheck = TOnlineCheck::None;
};

void RegisterFirstRunWindow();
