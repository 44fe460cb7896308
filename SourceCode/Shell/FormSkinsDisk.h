#pragma once
// Visual styles: Qt style sheets (".qss" files) in the System folder's
// "Skins/". The start applies the stored style (LoadLastStyle) before the
// main window exists; the style selector (TfrmStyleDisk) only chooses the
// style of the next start and stores it as "LastStyle" in the program's
// section of the INI file. "Desktop default theme" is the desktop's own look
// (no sheet). RegisterStyleWindow puts both into the secondary-window table
// (swStyle). Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

// The entry that stands for the desktop's own look.
inline constexpr const char* kDefaultStyleName = "Desktop default theme";
// The same entry as earlier versions stored it.
inline constexpr const char* kOldDefaultStyleName = "Windows default theme";
// The style of the first start on a user's machine.
inline constexpr const char* kFirstRunStyle = "Dark Auric.qss";

// The styles folder with a trailing "/".
QString StylesFolder();
// The style chosen last (a file name or "Desktop default theme"); empty
// until LoadLastStyle or the selector set it.
QString CurrentStyleName();
void SetCurrentStyleName(const QString& Name);

// Checks a style sheet file: empty when it is UTF-8 text that Qt's
// style-sheet parser accepts, else why not.
QString StyleSheetError(const QString& FileName);
// Applies the style file Name (without folder) to the whole program. False
// when the file is missing, or, after the error box "Style is not valid: "
// + path, when it is not a valid sheet (the current look stays).
bool LoadStyle(const QString& Name);
// Applies the stored style (Default when none is stored). Raises when the
// main window already exists.
void LoadLastStyle(const QString& Default);

class TfrmStyleDisk : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmStyleDisk(QWidget* Owner = nullptr);
    ~TfrmStyleDisk() override;

    // Modal without a nested loop: returns the window at once; it frees
    // itself when it closes.
    static TfrmStyleDisk* ShowAsModal();

    void PopulateSkins();
    // An entry was chosen (the list's click).
    void SkinChosen(const QString& Name);
    void CreateOwnClick();
    void FormPreRelease() override;

    QLabel* lblTop = nullptr;
    QListWidget* lBox = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCreateOwn = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The address of the style designer's page.
inline constexpr const char* kStyleDesignerUrl = "https://velora-wallpaper.org/styles/designer/";

// swStyle: ApplyLast (LoadLastStyle) and ShowModal (the selector).
void RegisterStyleWindow();
