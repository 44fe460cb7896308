#pragma once
// TQuillForm: the base window of every program. Adds a deferred
// post-initialization hook, a pre-release hook, and saving and restoring of
// the window's state in the program's INI file (section = objectName),
// driven by its TAutoState. The state is saved exactly once, on the first of
// close query, close with caFree, session end and destruction, and never
// while the application is still initializing.
//
// The application object (QuillVcl/Visual/AppData.h) creates the windows,
// assigns AutoState, loads the state and runs the post-initialization.
// Main thread only.
//
// Destruction: Free(form), or a derived destructor that calls DoDestroy()
// first, runs the save-once step with the derived hooks in place; a plain
// delete of a class that does neither still saves, with this class's hooks.

#include <QWidget>
#include <functional>

#include "QuillCore/AppData.h"

enum TCloseAction : int { caNone = 0, caHide, caFree, caMinimize };

class TQuillForm : public QWidget {
    Q_OBJECT
public:
    // A top-level window; Owner (when given) frees it.
    explicit TQuillForm(QWidget* Owner = nullptr, TAutoState AutoSaveForm = asUndefined);
    ~TQuillForm() override;

    // Runs DoDestroy, then deletes the form.
    static void Free(TQuillForm* Form);

    /* Hooks */
    virtual void FormPostInitialize() {}
    virtual void FormPreRelease() {}
    virtual void LoadForm();
    virtual void SaveForm();
    // Runs in DoDestroy after the save-once step (the destroy handler).
    virtual void FormDestroy() {}

    void SaveFormState();
    void LoadFormState();
    // Caption of the application's main form: name + " v1.2.3" [+ " - " + Caption].
    static void MainFormCaption(const QString& Caption);

    TAutoState AutoState() const { return FAutoSaveForm; }
    void SetAutoState(TAutoState Value) { FAutoSaveForm = Value; }
    bool FormSaved() const { return FFormSaved; }

    /* The platform messages */
    // Queues the post-initialization (the posted WM_APP + 745).
    void PostInitializeMessage();
    // Its three steps: end of initialization (main form), FormPostInitialize, translation.
    void HandlePostInitialize();
    // Session end (commit request or SIGTERM): the save-once step.
    void EndSession();
    // Centres a secondary window on the main form's monitor (after construction).
    virtual void Loaded();
    // The save-once step, then FormDestroy. Runs once.
    void DoDestroy();

    /* Events */
    std::function<bool()> OnCloseQuery;          // false refuses the close
    std::function<void(TCloseAction&)> OnClose;  // may change the action
    TCloseAction DefaultCloseAction = caHide;

    /* Alpha blending (window opacity) */
    bool AlphaBlend() const { return FAlphaBlend; }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlend(bool Value);
    void SetAlphaBlendValue(int Value);

signals:
    // A close went through (the window is hidden, minimized or freed).
    void Closed(TCloseAction Action);

protected:
    virtual bool CloseQuery();
    virtual void DoClose(TCloseAction& Action);
    // Files dropped on the window; the default shows the last path as caption.
    virtual void FilesDropped(const QStringList& Files);

    void closeEvent(QCloseEvent* Event) override;
    // A secondary window the program placed opens wholly on its monitor.
    void showEvent(QShowEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

    bool FFormSaved = false;

private:
    void SaveFormOnce();
    // SaveForm's work; the main form refuses while StillInitializing.
    void SaveState(bool StillInitializing);
    void ApplyAlpha();

    TAutoState FAutoSaveForm = asUndefined;
    bool FDestroyed = false;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 255;
};
