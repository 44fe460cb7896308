#pragma once
// TAppData: the one application object of a windowed program. Adds to the
// application-data core what needs the windowing platform: it sets up the
// Qt application, creates the main window and every other window with their
// saved state and post-initialization, keeps one instance per user and
// display (a second start hands its file argument to the first over a local
// socket, Platform/SingleInstance.h, and ends), saves each window once on
// close or session end, and owns the log window and the translator.
//
// The start procedure creates it with CreateAppData (which stores it in the
// global AppData), asks InstanceRunning, then CreateMainForm and Run. After
// the loop the windows it created are destroyed in reverse creation order;
// deleting the object frees the log window, the translator, then the core.
// Main thread only.

#include <QFont>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/SingleInstance.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/AppDataForm.h"

class TfrmRamLog;
class TTranslator;

class TAppData : public QObject, public TAppDataCore {
    Q_OBJECT
    friend class TAppDataCore;

public:
    static constexpr int kCopyDataAnswer = 2006;
    ~TAppData() override;

    // The application object, or nullptr.
    static TAppData* Instance();

    /* Creation and running */
    template <class T>
    T* CreateMainForm(T*& Reference, bool MainFormOnTaskbar, bool Show, TAutoState AutoState)
    {
        BeforeMainForm();
        Reference = new T(nullptr);
        SetUpMainForm(Reference, MainFormOnTaskbar, Show, AutoState);
        return Reference;
    }
    template <class T>
    T* CreateMainForm(bool MainFormOnTaskbar, bool Show, TAutoState AutoState)
    {
        T* ref = nullptr;
        return CreateMainForm(ref, MainFormOnTaskbar, Show, AutoState);
    }
    // Runs the event loop (minimized first when StartMinim), then destroys
    // the windows it created, newest first.
    void Run();

    template <class T>
    T* CreateForm(T*& Reference, bool Show, TAutoState AutoState, QWidget* Owner = nullptr, bool Parented = false,
                  bool CreateBeforeMainForm = false)
    {
        QWidget* owner = BeforeForm(Owner, CreateBeforeMainForm, std::is_same_v<T, TfrmRamLog>);
        Reference = new T(owner);
        SetUpForm(Reference, Show, AutoState, Owner, Parented, owner == nullptr && !std::is_same_v<T, TfrmRamLog>);
        return Reference;
    }
    template <class T>
    T* CreateFormHidden(T*& Reference, TAutoState AutoState, QWidget* ParentWnd)
    {
        return CreateForm(Reference, false, AutoState, ParentWnd, false, false);
    }

    // Modal windows: shown application-modal without a nested event loop; the
    // call returns at once and the caller follows the form's Closed signal.
    template <class T>
    T* CreateFormModal(T*& Reference, TAutoState AutoState, QWidget* ParentWnd)
    {
        CreateForm(Reference, false, AutoState, ParentWnd, false, false);
        ShowModal(Reference);
        return Reference;
    }
    template <class T>
    T* CreateFormModalCentered()
    {
        T* ref = nullptr;
        CreateForm(ref, false, asNone, nullptr, false, false);
        CenterFormOnMainFormMonitorOf(ref);
        ShowModal(ref);
        return ref;
    }
    static void ShowModal(QWidget* Form);

    // The log window, created on the first read; reading it shows an existing one.
    TfrmRamLog* FormLog();
    // The log window as it is (nullptr before its creation), without showing it.
    TfrmRamLog* LogWindow() const { return FFormLog; }
    // Raises "Application not properly initialized. ..." while still initializing.
    static void RaiseIfStillInitializing();
    // The windows this object created without an owner, oldest first.
    QList<QWidget*> OwnedForms() const;

    /* Single instance */
    // True when a first instance answers. Otherwise this one becomes the
    // first (it listens from now on) and the result is False.
    bool InstanceRunning();
    // Sends CommandLine (made absolute when it names a relative file) to
    // the running instance; the answer is not examined.
    void ResurrectInstance(const QString& CommandLine);
    // The receiving side: sets Msg.Result to 2006 for our tag and Msg.Taken
    // to restore the main window and hand the text on (InstanceData);
    // returns True with the text when there is one.
    bool ExtractData(THandOffMessage& Msg, QString& FirstInstance);
    const QString CopyDataID = QStringLiteral("QuillstoneCopyDataID");
    TSingleInstanceServer* InstanceServer() const { return FServer; }

    /* Start at login, restart, removal */
    static bool RunFileAtStartUp(const QString& FilePath, bool Active);
    bool RunSelfAtStartUp(bool Active);
    void Restart();
    void SelfDelete();
    // The highest priority the user's limits allow (never real-time).
    static void SetMaxPriority();
    void Minimize() override;
    void Restore();
    void HideFromTaskbar();

    /* Appearance */
    const std::optional<QFont>& Font() const { return FFont; }
    void SetFont(const QFont& Value);
    void SetHintType(THintType Value) override;
    void SetHideHint(int Value) override;

    /* File dialogs and version */
    bool PromptForFileName(QString& FileName, bool SaveDialog, const QString& Filter, const QString& DefaultExt,
                           const QString& Title, const QString& InitialDir);
    bool PromptToSaveFile(QString& FileName, const QString& Filter, const QString& DefaultExt, const QString& Title);
    bool PromptToLoadFile(QString& FileName, const QString& Filter, const QString& Title);
    static QString GetVersionInfo(bool ShowBuildNo);
    static QString GetVersionInfoV();
    static int GetVersionInfoMajor();
    static int GetVersionInfoMinor();
    static QString ReadAppDataFolder(const QString& UninstalledApp);
    static QString ReadInstallationFolder(const QString& UninstalledApp);

    // Applied to every created window: caption of the main form while it
    // initializes, hints, font, opacity.
    void ApplyFormSettings(QWidget* Form);
    // The session ends (commit request, SIGTERM): every window saves once;
    // on SIGTERM the loop ends as well.
    void EndSession(bool Quit);

    std::unique_ptr<TTranslator> Translator;

signals:
    // A second instance handed over a text (its file argument).
    void InstanceData(const QString& FirstInstance);

protected:
    TAppData(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded);
    void AfterConstruction() override;

private:
    void BeforeMainForm();
    void SetUpMainForm(QWidget* Form, bool MainFormOnTaskbar, bool Show, TAutoState AutoState);
    QWidget* BeforeForm(QWidget* Owner, bool CreateBeforeMainForm, bool IsLogWindow);
    void SetUpForm(QWidget* Form, bool Show, TAutoState AutoState, QWidget* Owner, bool Parented, bool AppOwned);
    void WriteFirstRunRegistry();
    static void CenterFormOnMainFormMonitorOf(QWidget* Form);
    bool StartListening();
    void DestroyOwnedForms();

    std::optional<QFont> FFont;
    TfrmRamLog* FFormLog = nullptr;
    TSingleInstanceServer* FServer = nullptr;
    std::vector<QPointer<QWidget>> FForms;  // created without an owner, oldest first
    QObject* FHintFilter = nullptr;
};

// Creates the application object and stores it in AppData. Asserts
// "AppData already created! Only one instance allowed (Singleton)." when
// one exists.
TAppData* CreateAppData(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded);
// Frees the application object and clears AppData.
void FreeAppData();
