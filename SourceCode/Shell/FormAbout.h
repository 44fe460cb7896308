#pragma once
// TfrmAboutVm ("About"): the program's picture and build, the credits, a
// system report the user can copy into an e-mail (secrets masked), the
// memory figures of the system and of the program, a few diagnostics, and
// "Reset settings". The main window opens it modally on one of its pages
// through ShowAboutTab; it frees itself when it closes. TfrmSupport
// ("Support") is the small window of links to the maker's pages.
// RegisterAboutWindows fills the main window's hooks. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TInternetLabel;

// The system report: "Initializing: No", the internal folder, the screen
// report and the monitor list's text. Raises while the application is
// still initializing.
QString GenerateSelfReport();
// Text with the value of every key the suite keeps secret replaced by
// "*****" (INI lines "key=value" whose key names a key, password or token).
QString MaskSecretValues(const QString& IniText);

class TfrmAboutVm : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmAboutVm(QWidget* Owner = nullptr);
    ~TfrmAboutVm() override;

    // The page whose component name equals TabName without case, made
    // visible and active; asserts "Tab not found: " + TabName.
    void ShowTab(const QString& TabName);
    void RefreshReport();
    // Saves the settings, then puts the report, a separator and the INI
    // file (secrets masked) on the clipboard.
    void CopyAllClick();
    // Asks; on Yes deletes the INI file, suppresses every later write of
    // it and runs the program's whole shut-down.
    void ResetSettingsClick();
    void UpdateMemInfo();
    void AdvancedClick();
    // The page "About": loads the shipped picture once.
    void LoadAboutImage();

    QTabWidget* PageControl = nullptr;
    QWidget* tabAbout = nullptr;
    QWidget* tabCredits = nullptr;
    QWidget* tabSysInfo = nullptr;
    QWidget* tabMemInfo = nullptr;
    QWidget* tabBetaTester = nullptr;
    QLabel* aboutImage = nullptr;
    QLabel* lblBuildInfo = nullptr;
    QPlainTextEdit* mmoCredits = nullptr;
    QPlainTextEdit* mmoSysInfo = nullptr;
    QLabel* lblIniFile = nullptr;
    QLabel* lblMemWaste = nullptr;
    QLabel *lblTotalRam = nullptr, *lblAvailRam = nullptr, *lblMemLoad = nullptr;
    QLabel *lblUsedMem = nullptr, *lblMaxUsedMem = nullptr, *lblPageFaults = nullptr;
    QLabel *lblTotalVirtual = nullptr, *lblAvailVirtual = nullptr, *lblTotalPageFile = nullptr, *lblAvailPageFile = nullptr;
    QLabel *lblPagefileUse = nullptr, *lblPagefilePeak = nullptr, *lblNonPaged = nullptr, *lblPaged = nullptr;
    QGroupBox *grpSysMem = nullptr, *grpVmMem = nullptr, *grpSysMemAdv = nullptr, *grpVmMemAdv = nullptr;
    QLabel* lblBuildMode = nullptr;

    // True while the main window shows its full interface (the System and
    // Mem info pages show then); replaceable for tests.
    static inline std::function<bool()> IsFullInterface;
    // The byte size of the shipped "about.png".
    static qint64 ShippedPictureSize();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PageChanged();
};

// Shows the about window modally on the page TabName.
void ShowAboutTab(const QString& TabName);

class TfrmSupport : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmSupport(QWidget* Owner = nullptr);
    ~TfrmSupport() override;

    TInternetLabel* lblPrivacy = nullptr;
    TInternetLabel* lblTwitter = nullptr;
    TInternetLabel* lblFacebook = nullptr;
    TInternetLabel* lblEmail = nullptr;
    QGroupBox* grpSocial = nullptr;
    QPushButton* btnManual = nullptr;
    QPushButton* btnHome = nullptr;
    QPushButton* btnFeature = nullptr;
};

// Fills the main window's about and support hooks.
void RegisterAboutWindows();
