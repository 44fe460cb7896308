/*
 * Base window behaviour: state saving, close handling, deferred post-initialization, opacity and
 * file dropping. Saving goes through SaveFormOnce. FFormSaved limits it to one save, and it is
 * skipped entirely while Initializing is set. Destruction goes through DoDestroy, which the
 * destroyed signal of Owner, Free or the destructor can each reach first; FDestroyed makes the
 * later calls do nothing. closeEvent wraps the close query, the OnClose handler and the chosen
 * action in one INI batch, then emits Closed. The post-initialization is queued and ends the
 * application's initialization when the main form runs it.
 */
#include "QuillVcl/Visual/AppDataForm.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Common/ShownWidgets.h"

TQuillForm::TQuillForm(QWidget* Owner, TAutoState AutoSaveForm)
    : QWidget(Owner, Qt::Window), FAutoSaveForm(AutoSaveForm)
{
    // Drops are accepted so dragEnterEvent and dropEvent can pass local file paths to
    // FilesDropped.
    setAcceptDrops(true);
    // The owner frees its children after this signal: run the steps while
    // the derived form still exists.
    if (Owner) connect(Owner, &QObject::destroyed, this, [this] { DoDestroy(); });
}

TQuillForm::~TQuillForm()
{
    // When this runs, the derived part is already destroyed, so virtual calls inside DoDestroy
    // reach this class's hooks. If Free or the owner's destroyed signal already ran DoDestroy, the
    // FDestroyed flag makes this call do nothing.
    DoDestroy();
}

void TQuillForm::Free(TQuillForm* Form)
{
    if (!Form) return;
    // DoDestroy runs before delete so that FormPreRelease, SaveForm and FormDestroy still dispatch
    // to the derived class.
    Form->DoDestroy();
    delete Form;
}

void TQuillForm::DoDestroy()
{
    // Free, the owner's destroyed signal, a deferred caFree and the destructor can all reach this
    // point; only the first one does any work.
    if (FDestroyed) return;
    FDestroyed = true;
    // Destruction never fails: a save that raises is reported.
    try {
        // The state is saved before FormDestroy, so the destroy handler sees a form whose settings
        // are already written.
        SaveFormOnce();
        FormDestroy();
    } catch (const std::exception& e) {
        // The error is printed with the form's objectName and is not rethrown, so FormDestroy is
        // skipped when the save throws.
        std::fprintf(stderr, "%s: closing failed: %s\n", qPrintable(objectName()), e.what());
    }
}

/* ------------------------------------------------------------ save once */

void TQuillForm::SaveFormOnce()
{
    // While Initializing is set, FFormSaved stays false, so a later close or destruction can still
    // save once initialization has ended.
    if (FFormSaved || Initializing) return;
    struct TSetSaved {
        bool& F;
        ~TSetSaved() { F = true; }
    } setSaved{FFormSaved};  // even a failing save is not repeated
    // The pre-release hook runs on the first save attempt whatever the AutoState, even when
    // nothing is written afterwards.
    FormPreRelease();
    // Only asPosOnly and asFull write to the INI file; any other state stops after FormPreRelease.
    if (FAutoSaveForm == asPosOnly || FAutoSaveForm == asFull) SaveForm();
}

bool TQuillForm::CloseQuery()
{
    // The save happens before OnCloseQuery is asked, so a close that is refused has still used up
    // the form's one save.
    SaveFormOnce();
    return OnCloseQuery ? OnCloseQuery() : true;
}

void TQuillForm::DoClose(TCloseAction& Action)
{
    if (OnClose) OnClose(Action);
    // This checks the action after the OnClose handler has had its chance to change it. A handler
    // that switches to caFree therefore triggers the save.
    if (Action == caFree) SaveFormOnce();
}

void TQuillForm::closeEvent(QCloseEvent* Event)
{
    // What the close writes reaches each INI file in one save.
    TIniFile::BeginBatch();
    // The destructor ends the batch on every exit path, including the early returns for a refused
    // or caNone close. It catches the error itself, because a destructor that throws while running
    // here would terminate the program.
    struct TEndBatch {
        ~TEndBatch()
        {
            try {
                TIniFile::EndBatch();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Cannot save the settings: %s\n", e.what());
                if (AppData) AppData->LogError(QStringLiteral("Cannot save the settings: ") + QString::fromUtf8(e.what()));
            }
        }
    } endBatch;
    if (!CloseQuery()) {
        Event->ignore();
        return;
    }
    // With no OnClose handler, the default caHide only hides the window.
    TCloseAction action = DefaultCloseAction;
    DoClose(action);
    switch (action) {
    case caNone:
        Event->ignore();
        return;
    case caMinimize:
        Event->ignore();
        showMinimized();
        break;
    case caHide:
        Event->accept();
        break;
    case caFree:
        Event->accept();
        // Destruction is deferred to the event loop so that closeEvent and the Closed emission
        // finish on a live object. DoDestroy runs before deleteLater so the derived hooks still
        // apply.
        QTimer::singleShot(0, this, [this] {
            DoDestroy();
            deleteLater();
        });
        break;
    }
    // Closed is reached only for caMinimize, caHide and caFree; a refused query and caNone return
    // before it.
    emit Closed(action);
}

void TQuillForm::showEvent(QShowEvent* Event)
{
    // spontaneous() is false when the program showed the window. WA_Moved is set once a position
    // was given, so windows left to the window manager and maximized or minimized ones are not
    // moved.
    QWidget::showEvent(Event);
    // Its size is final here and it is not mapped yet. A window brought back
    // by the desktop stays where the user left it.
    if (!Event->spontaneous() && ApplicationMainForm() != this && testAttribute(Qt::WA_Moved)
        && windowState() == Qt::WindowNoState)
        KeepFormOnMonitor(this);
}

void TQuillForm::EndSession() { SaveFormOnce(); }

/* ---------------------------------------------------- post-initialization */

void TQuillForm::PostInitializeMessage()
{
    // A queued call runs only after control returns to the event loop, that is, after the code
    // that created and showed the form has finished.
    QMetaObject::invokeMethod(this, [this] { HandlePostInitialize(); }, Qt::QueuedConnection);
}

void TQuillForm::HandlePostInitialize()
{
    // Only the main form ends the initialization, and it does so before its own hook runs. From
    // then on, SaveState no longer refuses to save the main form.
    if (ApplicationMainForm() == this) TAppDataCore::EndInitialization();
    FormPostInitialize();
    // The translation is loaded after FormPostInitialize, so any text the hook set can also be
    // translated.
    if (TAppData* app = TAppData::Instance(); app && app->Translator) app->Translator->LoadTranslation(this, false);
}

void TQuillForm::Loaded()
{
    QWidget* main = ApplicationMainForm();
    if (main && main != this) CenterFormOnMainFormMonitor(this);
}

/* ------------------------------------------------------------ the state */

void TQuillForm::LoadForm()
{
    try {
        TIniFileVCL ini(objectName());
        ini.LoadForm(this, FAutoSaveForm);
    } catch (const EIniFileException&) {
        if (AppData) AppData->LogWarn(QStringLiteral("Cannot load INI file: ") + TAppDataCore::IniFile());
    }
    // The position is corrected even when loading threw. In LoadFormState the same correction sits
    // inside the try block and is skipped on an error.
    CorrectFormPositionDesktop(this);
}

// SaveForm refuses during initialization on its own; SaveFormState refuses only when an
// application object exists as well.
void TQuillForm::SaveForm() { SaveState(Initializing); }

void TQuillForm::SaveFormState() { SaveState(AppData && Initializing); }

void TQuillForm::SaveState(bool StillInitializing)
{
    // Only the main form is blocked while initializing. The error message is shown only when
    // TAppDataCore::RunningHome() is true; otherwise the call returns silently.
    if (StillInitializing && ApplicationMainForm() == this) {
        if (TAppDataCore::RunningHome()) MessageError(QStringLiteral("Closing application while still initializing!"));
        return;
    }
    try {
        TIniFileVCL ini(objectName());
        ini.SaveForm(this, FAutoSaveForm);
    } catch (const EIniFileException&) {
        if (AppData) AppData->LogWarn(QStringLiteral("Cannot save INI file: ") + TAppDataCore::IniFile());
    }
}

void TQuillForm::LoadFormState()
{
    QWidget* main = ApplicationMainForm();
    // Without an application object, the default font is never applied, so a secondary form copies
    // the main form's font before it loads.
    if (!AppData && main && main != this) setFont(main->font());
    try {
        TIniFileVCL ini(objectName());
        ini.LoadForm(this, FAutoSaveForm);
        CorrectFormPositionDesktop(this);
    } catch (const EIniFileException&) {
        if (AppData) AppData->LogWarn(QStringLiteral("Cannot load INI file: ") + TAppDataCore::IniFile());
    }
}

void TQuillForm::MainFormCaption(const QString& Caption)
{
    QWidget* main = ApplicationMainForm();
    if (!main) return;
    // For example, "Editor" + " v1.2.3" + " - notes.txt" gives "Editor v1.2.3 - notes.txt"; an
    // empty Caption leaves off the " - " part.
    QString text = GetAppName() + TAppData::GetVersionInfoV();
    if (!Caption.isEmpty()) text += QStringLiteral(" - ") + Caption;
    SetShownTitle(main, text);
}

/* ---------------------------------------------------------- appearance */

void TQuillForm::SetAlphaBlend(bool Value)
{
    FAlphaBlend = Value;
    ApplyAlpha();
}

void TQuillForm::SetAlphaBlendValue(int Value)
{
    // Out-of-range values are clamped, so 300 is stored as 255 and -5 as 0.
    FAlphaBlendValue = std::clamp(Value, 0, 255);
    ApplyAlpha();
}

// A value of 128 gives an opacity of about 0.50. With AlphaBlend off the window is fully opaque,
// whatever value is stored.
void TQuillForm::ApplyAlpha() { setWindowOpacity(FAlphaBlend ? FAlphaBlendValue / 255.0 : 1.0); }

/* ------------------------------------------------------------- dropping */

void TQuillForm::dragEnterEvent(QDragEnterEvent* Event)
{
    // Only drags that carry URLs are accepted; anything else goes to QWidget's default handling.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
    else QWidget::dragEnterEvent(Event);
}

void TQuillForm::dropEvent(QDropEvent* Event)
{
    QStringList files;
    // Non-local URLs are skipped. A drop that has no local file at all falls through to the base
    // handler.
    for (const QUrl& url : Event->mimeData()->urls())
        if (url.isLocalFile()) files.append(url.toLocalFile());
    if (files.isEmpty()) {
        QWidget::dropEvent(Event);
        return;
    }
    Event->acceptProposedAction();
    FilesDropped(files);
}

void TQuillForm::FilesDropped(const QStringList& Files)
{
    // The title is set once per file, so the last path in the list is the one that stays.
    for (const QString& f : Files) setWindowTitle(f);
}
