/*
 * Builds the translators' window and drives its two ways of producing a language file. "Extact
 * from live forms" saves the app translator's texts straight into the target file. "Auto
 * translate" first saves them to a temporary source file; a TDeepLTranslator then translates that
 * file into the target on the long-work pool, deletes it, and queues the outcome back. Both paths
 * back up an existing target first, copy the window's options into the shared translator, write
 * the default-language file when it is missing, and respace the result with Reformat before
 * opening it in the INI editor. FBusy, the busy cursor and the FAlive flag tie the pool work to
 * this window's lifetime.
 */
#include "AutoTranslator/FormTranslEditor.h"

#include "AutoTranslator/FormTranslDeepL.h"
#include "AutoTranslator/FormTranslatorIniEditor.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Common/TranslatorAPI.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/DropDownSearch.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/ListBox.h"
#include "Vcl/Forms.h"
#include "Platform/LongWorkPool.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QVBoxLayout>

// Points at the most recently constructed window; it is reset only by that same instance's
// destructor.
TfrmTranslEditor* frmTranslEditor = nullptr;

namespace {

const char kGoogleURL[] = "https://translate.google.com/";
const char kDeepLURL[] = "https://www.deepl.com/translator";
const char kHelpURL[] = "https://developers.deepl.com/docs";
// Lives in the user language folder and is overwritten on each run; FormPostInitialize keeps its
// name, without ".ini", out of the language list.
const QString kTempSource = QStringLiteral("_temp_source_.ini");

// Returns null when TAppData has no instance; FormPostInitialize asserts that the translator
// exists before any work starts.
TTranslator* Translator()
{
    TAppData* app = TAppData::Instance();
    return app ? app->Translator.get() : nullptr;
}

// The caption is HTML-escaped, so a "<" or "&" in it shows literally, while the URL goes into href
// unescaped; a click opens the URL through ExecuteURL.
QLabel* LinkLabel(QWidget* Parent, const char* Name, const QString& Text, const char* Url)
{
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(Url), Text.toHtmlEscaped()), Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setTextFormat(Qt::RichText);
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& u) { ExecuteURL(u); });
    return l;
}

// An existing target goes into "Backups/" first; false (after an error box) when it could not.
bool BackUp(const QString& Target)
{
    // A missing target, or one that is not a regular file, needs no backup and counts as success.
    if (!QFileInfo(Target).isFile()) return true;
    // BackupFile signals success with a non-empty result; copies land in the user language
    // folder's "Backups/" with a ".bak" extension.
    if (!BackupFile(Target, TTranslator::GetUserLangFolder() + QStringLiteral("Backups/"), QStringLiteral(".bak"))
             .isEmpty())
        return true;
    MessageError(QStringLiteral("Cannot back up the file: ") + Target);
    return false;
}

}  // namespace

TfrmTranslEditor::TfrmTranslEditor(QWidget* Owner)
    : TQuillForm(Owner), FAlive(std::make_shared<std::atomic<bool>>(true))
{
    setObjectName(QStringLiteral("frmTranslEditor"));
    setWindowTitle(QStringLiteral("Translator"));
    DefaultCloseAction = caFree;
    frmTranslEditor = this;

    auto* root = new QHBoxLayout(this);
    auto* grpForms = new TBrixGroupBox(QStringLiteral("Live forms"), this);
    grpForms->setObjectName(QStringLiteral("grpForms"));
    auto* formsLay = new QVBoxLayout(grpForms);
    lbxForms = new TBrixListBox(grpForms);
    lbxForms->setObjectName(QStringLiteral("lbxForms"));
    lbxForms->SetHintItemAuto(false);
    lbxForms->SetRespond2DeleteKey(false);
    lbxForms->setToolTip(QStringLiteral("Live forms that available for translation."));
    formsLay->addWidget(lbxForms, 1);
    chkTranslateTranslator = new QCheckBox(QStringLiteral("Also translate this form"), grpForms);
    chkTranslateTranslator->setObjectName(QStringLiteral("chkTranslateTranslator"));
    formsLay->addWidget(chkTranslateTranslator);
    root->addWidget(grpForms, 1);

    auto* right = new QVBoxLayout;
    root->addLayout(right, 1);

    auto* grpCreate = new TBrixGroupBox(QStringLiteral("Create translation"), this);
    grpCreate->setObjectName(QStringLiteral("grpCreate"));
    auto* createLay = new QVBoxLayout(grpCreate);
    auto* lblTarget = new QLabel(QStringLiteral("Target language"), grpCreate);
    lblTarget->setObjectName(QStringLiteral("lblTargetLang"));
    createLay->addWidget(lblTarget);
    sbxTargetLang = new TQuillDownSearch(grpCreate);
    sbxTargetLang->setObjectName(QStringLiteral("sbxTargetLang"));
    sbxTargetLang->setToolTip(QStringLiteral("Type or select the target language for translation"));
    lblTarget->setBuddy(sbxTargetLang);
    createLay->addWidget(sbxTargetLang);
    edtAuthor = new TBrixLabelEdit(grpCreate);
    edtAuthor->setObjectName(QStringLiteral("edtAuthor"));
    edtAuthor->EditLabel()->setText(QStringLiteral("Author name"));
    edtAuthor->SetLabelPosition(lpAbove);
    edtAuthor->setToolTip(QStringLiteral(
        "Your name (optional).\nSeveral authors are listed comma separated, in chronological order.\n"
        "You may add your web site or e-mail address."));
    // Reserves the label's height plus 4 pixels above the edit for the label that lpAbove places
    // there.
    createLay->addSpacing(edtAuthor->EditLabel()->sizeHint().height() + 4);
    createLay->addWidget(edtAuthor);
    auto* actions = new QHBoxLayout;
    btnAutoTranslate = new QPushButton(QStringLiteral("Auto translate"), grpCreate);
    btnAutoTranslate->setObjectName(QStringLiteral("btnAutoTranslate"));
    btnAutoTranslate->setToolTip(QStringLiteral("Translate all texts using DeepL API"));
    btnManualTranslate = new QPushButton(QStringLiteral("Extact from live forms"), grpCreate);
    btnManualTranslate->setObjectName(QStringLiteral("btnManualTranslate"));
    btnManualTranslate->setToolTip(QStringLiteral("Start a new translatio file and save all GUI strings to that file.\n"
                                                  "You can rename the file if you want, but keep the INI extension."));
    actions->addWidget(btnAutoTranslate);
    actions->addWidget(btnManualTranslate);
    createLay->addLayout(actions);
    btnDeepLSettings = new QPushButton(QStringLiteral("DeepL settings..."), grpCreate);
    btnDeepLSettings->setObjectName(QStringLiteral("btnDeepLSettings"));
    btnDeepLSettings->setToolTip(QStringLiteral("Configure DeepL API settings"));
    createLay->addWidget(btnDeepLSettings, 0, Qt::AlignLeft);
    right->addWidget(grpCreate);

    auto* grpSave = new TBrixGroupBox(QStringLiteral("Save options"), this);
    grpSave->setObjectName(QStringLiteral("grpSave"));
    auto* saveLay = new QVBoxLayout(grpSave);
    btnLoadTranslation = new QPushButton(QStringLiteral("Load exiting translation..."), grpSave);
    btnLoadTranslation->setObjectName(QStringLiteral("btnLoadTranslation"));
    btnLoadTranslation->setToolTip(QStringLiteral("Load an existing translation file for editing"));
    saveLay->addWidget(btnLoadTranslation, 0, Qt::AlignLeft);
    chkDontSaveEmpty = new QCheckBox(QStringLiteral("Don't save empty"), grpSave);
    chkDontSaveEmpty->setObjectName(QStringLiteral("chkDontSaveEmpty"));
    chkDontSaveEmpty->setChecked(true);
    chkDontSaveEmpty->setToolTip(QStringLiteral("Don't save properties (text, caption, hint) if their text is empty"));
    chkOverwrite = new QCheckBox(QStringLiteral("Overwrite existing file"), grpSave);
    chkOverwrite->setObjectName(QStringLiteral("chkOverwrite"));
    chkOverwrite->setToolTip(
        QStringLiteral("Checked: Overwrite existing file.\nUnchecked: The text is appended to the existing file."));
    chkParseCtrlsAction = new QCheckBox(QStringLiteral("Parse controls with action"), grpSave);
    chkParseCtrlsAction->setObjectName(QStringLiteral("chkParseCtrlsAction"));
    chkParseCtrlsAction->setToolTip(
        QStringLiteral("Parse controls that have an action assigned.\n"
                       "Usually this should be set to False since we want to let the associated action take "
                       "precedence."));
    for (QCheckBox* c : {chkDontSaveEmpty, chkOverwrite, chkParseCtrlsAction}) saveLay->addWidget(c);
    right->addWidget(grpSave);

    auto* grpHelp = new TBrixGroupBox(QStringLiteral("Help"), this);
    grpHelp->setObjectName(QStringLiteral("grpHelp"));
    auto* helpLay = new QHBoxLayout(grpHelp);
    lblGoogle = LinkLabel(grpHelp, "lblGoogle", QStringLiteral("Google translator"), kGoogleURL);
    lblDeepL = LinkLabel(grpHelp, "lblDeepL", QStringLiteral("DeepL translator"), kDeepLURL);
    btnHelp = new QPushButton(QStringLiteral("HELP"), grpHelp);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    helpLay->addWidget(lblGoogle);
    helpLay->addWidget(lblDeepL);
    helpLay->addStretch(1);
    helpLay->addWidget(btnHelp);
    right->addWidget(grpHelp);

    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    right->addWidget(lblInfo);
    right->addStretch(1);
    resize(760, 460);

    // Tag 0 lets the translator include this window and 128 keeps it out; FormPostInitialize sets
    // 128 to match the box's unchecked start.
    connect(chkTranslateTranslator, &QCheckBox::toggled, this,
            [this](bool on) { SetComponentTag(this, on ? 0 : 128); });
    connect(btnAutoTranslate, &QPushButton::clicked, this, [this] { AutoTranslate(); });
    connect(btnManualTranslate, &QPushButton::clicked, this, [this] { ManualTranslate(); });
    connect(btnLoadTranslation, &QPushButton::clicked, this, [this] { LoadTranslationClick(); });
    // The settings window's result is not read here; AutoTranslate loads the stored settings again
    // on each run.
    connect(btnDeepLSettings, &QPushButton::clicked, this, [] { TfrmDeepLSettings::ShowAsModal(); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ExecuteURL(QString::fromLatin1(kHelpURL)); });
}

TfrmTranslEditor::~TfrmTranslEditor()
{
    FAlive->store(false);  // a running translation aborts; its answer is dropped
    DoDestroy();
    if (frmTranslEditor == this) frmTranslEditor = nullptr;
}

void TfrmTranslEditor::closeEvent(QCloseEvent* Event)
{
    TQuillForm::closeEvent(Event);
    // A closed window takes no answer, even one already on its way; shown
    // again, it starts afresh.
    if (!Event->isAccepted() || !FBusy) return;
    // Clearing the old flag cancels the running client and drops its progress and result; the pool
    // task still deletes the temporary source file.
    FAlive->store(false);
    // A fresh flag lets a later AutoTranslate on this same object work, since the old one stays
    // false for good.
    FAlive = std::make_shared<std::atomic<bool>>(true);
    // Restores the buttons and cursor at once, because the dropped answer will never do it.
    SetBusy(false);
}

TfrmTranslEditor* TfrmTranslEditor::ShowEditor() { return ShowEditor(QString(), false); }

TfrmTranslEditor* TfrmTranslEditor::ShowEditor(const QString& TargetLang, bool AutoTranslate)
{
    TfrmTranslEditor* f = nullptr;
    TAppData::Instance()->CreateForm(f, true, asPosOnly);
    if (!TargetLang.isEmpty()) {
        // Signals are blocked so that filling the box programmatically fires none of its change
        // reactions.
        f->sbxTargetLang->blockSignals(true);
        f->sbxTargetLang->setText(TargetLang);
        f->sbxTargetLang->blockSignals(false);
    }
    // Runs the full AutoTranslate path, including its checks and confirmation box, with the
    // language just placed in the box.
    if (AutoTranslate) f->AutoTranslate();
    return f;
}

void TfrmTranslEditor::FormPostInitialize()
{
    SetComponentTag(this, 128);
    Assert(Translator() != nullptr, QStringLiteral("Translator must be initialized before using translation editor"));
    ListLiveForms();
    QStringList names = GetLanguageNames();
    // Adds each language file's name unless it is already known or is the temporary source. For
    // example, "Deutsch.ini" adds "Deutsch", while "_temp_source_.ini" is skipped.
    for (const QString& f : TTranslator::Languages()) {
        const QString n = ExtractOnlyName(f);
        if (n != kTempSource.chopped(4) && !names.contains(n)) names.append(n);
    }
    names.sort(Qt::CaseInsensitive);
    sbxTargetLang->PopulateDictionary(names);
    lblInfo->setText(QStringLiteral("Select target language and click Auto or Manual translate"));
}

void TfrmTranslEditor::ListLiveForms()
{
    lbxForms->Clear();
    // Each entry reads "objectName - windowTitle" for one open form.
    for (QWidget* form : ScreenForms()) lbxForms->Add(form->objectName() + QStringLiteral(" - ") + form->windowTitle());
}

// Normalises CRLF to LF, then collapses any run of newlines before "[" into exactly two. For
// example, "a\r\n[S]" becomes "a\n\n[S]" and "a\n\n\n[S]" also becomes "a\n\n[S]"; a header on the
// very first line has no newline before it and stays unchanged.
QString TfrmTranslEditor::SpaceSections(const QString& Text)
{
    QString t = Text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    static const QRegularExpression headers(QStringLiteral("\n+\\["));
    t.replace(headers, QStringLiteral("\n\n["));
    return t;
}

bool TfrmTranslEditor::Reformat(const QString& FileName)
{
    try {
        // Rewrites the whole file in place, always with a BOM; any exception becomes an error box
        // and a false return.
        StringToFile(FileName, SpaceSections(StringFromFile(FileName)), true, TWriteBOM::wbAlways);
        return true;
    } catch (const std::exception& e) {
        MessageError(QStringLiteral("Cannot write ") + FileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QString TfrmTranslEditor::TargetFileOf(const QString& Language)
{
    // ForceExtension turns "Deutsch" into "<user language folder>Deutsch.ini".
    const QString file = TTranslator::GetUserLangFolder() + ForceExtension(Language, QStringLiteral(".ini"));
    // A name, never a path: a "/" would leave the language folder.
    if (!HasValidPathChars(file) || !HasValidFileNameChars(Language) || Language.startsWith(QLatin1Char('.'))) {
        MessageError(QStringLiteral("The file name has invalid characters: ") + file);
        return QString();
    }
    return file;
}

// These options live on the app-wide translator, so they stay in force for later saves after this
// window closes.
void TfrmTranslEditor::CopyOptions()
{
    TTranslator* t = Translator();
    t->ParseCtrlsWithAction = chkParseCtrlsAction->isChecked();
    t->DontSaveEmpty = chkDontSaveEmpty->isChecked();
    t->Authors = edtAuthor->text();
}

// Existence is checked through LangFile, which may resolve outside the user folder, but the file
// is always written into the user folder with overwrite on.
bool TfrmTranslEditor::WriteEnglishIfMissing()
{
    if (QFileInfo::exists(TTranslator::LangFile(TTranslator::DefaultLang()))) return false;
    Translator()->SaveTranslation(TTranslator::GetUserLangFolder() + TTranslator::DefaultLang(), true);
    return true;
}

void TfrmTranslEditor::ManualTranslate()
{
    const QString lang = sbxTargetLang->text().trimmed();
    if (lang.isEmpty()) {
        MessageWarning(QStringLiteral("Please enter or select a target language."));
        return;
    }
    const QString target = TargetFileOf(lang);
    if (target.isEmpty()) return;
    // A backup is made only after the user confirms. SaveTranslation's second argument still comes
    // from chkOverwrite, so with that box unticked the texts are appended.
    if (QFileInfo::exists(target)) {
        if (!MesajYesNo(QStringLiteral("File already exists: ") + target + QStringLiteral("\nOverwrite?"))) return;
        if (!BackUp(target)) return;
    }
    CopyOptions();
    bool english = false;
    try {
        Translator()->SaveTranslation(target, chkOverwrite->isChecked());
        // Remembered only so the info line can mention the extra default-language file.
        english = WriteEnglishIfMissing();
    } catch (const std::exception& e) {
        MessageError(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    // Reformat shows its own error box, so a failure here just stops without the info line or the
    // editor.
    if (!Reformat(target)) return;
    lblInfo->setText(QStringLiteral("Created: ") + target
                     + (english ? QStringLiteral(" + ") + TTranslator::DefaultLang() : QString()));
    TfrmTranslatorIniEditor::ShowEditor(target);
}

// Disables everything that could start another run or change the target or key; the option boxes
// stay usable, but CopyOptions has already read them.
void TfrmTranslEditor::SetBusy(bool On)
{
    FBusy = On;
    for (QWidget* w : std::initializer_list<QWidget*>{btnAutoTranslate, btnManualTranslate, btnLoadTranslation,
                                                      btnDeepLSettings, sbxTargetLang})
        w->setEnabled(!On);
    // The cursor guard lives in FBusyCursor, and resetting it restores the normal cursor.
    if (On)
        FBusyCursor = TCursorGuard::CursorBusy();
    else
        FBusyCursor.reset();
}

void TfrmTranslEditor::AutoTranslate()
{
    // Guards against a second run while the first one is still on the pool thread.
    if (FBusy) return;
    const QString lang = sbxTargetLang->text().trimmed();
    if (lang.isEmpty()) {
        MessageWarning(QStringLiteral("Please enter or select a target language."));
        return;
    }
    // An empty code means the service has no code for that name, which the message reports.
    const QString code = GetLanguageCode(lang);
    if (code.isEmpty()) {
        MessageWarning(QStringLiteral("Language \"%1\" is not supported by DeepL.\n"
                                      "Use \"Manual translate\" for unsupported languages.")
                           .arg(lang));
        return;
    }
    RDeepLSettings settings;
    // Loaded fresh on every run, so a key just saved in the settings window takes effect
    // immediately.
    settings.Load();
    if (settings.ApiKey.trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("Please configure your DeepL API key first."));
        // Only opens the settings window; the user has to press "Auto translate" again afterwards.
        TfrmDeepLSettings::ShowAsModal();
        return;
    }
    const QString target = TargetFileOf(lang);
    if (target.isEmpty()) return;
    // Drives the question text, the backup, and TranslateINIFile's last argument, which limits an
    // existing file to its new entries.
    const bool existed = QFileInfo::exists(target);
    const QString question =
        existed ? QStringLiteral("Update translation to %1?\n\nExisting translations will be preserved.\n"
                                 "Only NEW entries will be translated using DeepL.")
                : QStringLiteral("Create new translation to %1?\n\nAll entries will be translated using DeepL API.");
    if (!MesajYesNo(question.arg(lang))) return;
    if (existed && !BackUp(target)) return;
    CopyOptions();
    SetBusy(true);

    // The translator always writes the complete current texts here, overwriting any leftover
    // temporary file, and the service reads from this file.
    const QString source = TTranslator::GetUserLangFolder() + kTempSource;
    try {
        Translator()->SaveTranslation(source, true);
        WriteEnglishIfMissing();
    } catch (const std::exception& e) {
        // Undoes everything done so far: a partial temporary file, the busy state, and listeners
        // waiting for AutoTranslateDone.
        QFile::remove(source);
        SetBusy(false);
        MessageError(QStringLiteral("Cannot write ") + source + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        emit AutoTranslateDone(false);
        return;
    }

    auto client = std::make_shared<TDeepLTranslator>();
    settings.Apply(*client);
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    client->Cancelled = [alive] { return !alive->load(); };
    // Called on the pool thread; only the text is forwarded, and it is posted to the main thread,
    // where it is dropped once the flag is false.
    client->OnProgress = [alive, this](TTranslatorAPI*, int, int, const QString& Text) {
        QueueOnMainThread([alive, this, Text] {
            if (alive->load()) lblInfo->setText(Text);
        });
    };
    lblInfo->setText(QStringLiteral("Translating..."));
    // Everything the task needs is captured by value; this is used only inside the queued call,
    // after the flag check.
    LongWorkPool().start([this, client, alive, source, target, code, existed] {
        client->TranslateINIFile(source, target, code, existed);
        QFile::remove(source);  // in every case, also when the window has gone
        // The outcome is read from LastError: an empty string counts as success.
        const QString error = client->LastError();
        QueueOnMainThread([this, alive, target, existed, error] {
            if (!alive->load()) return;
            SetBusy(false);
            // A failure shows both in lblInfo and in a box; the target keeps whatever
            // TranslateINIFile left in it, with the backup made beforehand.
            if (!error.isEmpty()) {
                lblInfo->setText(QStringLiteral("Translation failed: ") + error);
                MessageError(QStringLiteral("Translation failed: ") + error);
                emit AutoTranslateDone(false);
                return;
            }
            if (!Reformat(target)) {
                emit AutoTranslateDone(false);
                return;
            }
            lblInfo->setText(QStringLiteral("Translated: ") + target);
            MessageInfo(existed ? QStringLiteral("Translation updated!\nNew entries have been translated.")
                                : QStringLiteral("Translation completed!\nFile: ") + target);
            TfrmTranslatorIniEditor::ShowEditor(target);
            // Emitted after the info box and the editor have been opened.
            emit AutoTranslateDone(true);
        });
    });
}

void TfrmTranslEditor::LoadTranslationClick()
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Open;
    req.Title = QStringLiteral("Open translation file for editing...");
    req.InitialDir = TTranslator::GetUserLangFolder();
    // The filter reads description|pattern; cancelling the dialog returns an empty list, which
    // does nothing, and only the first chosen file is opened.
    req.Filter = QStringLiteral("Translation file|*.ini");
    const QStringList got = Dialogs().FileDialog(req);
    if (!got.isEmpty()) TfrmTranslatorIniEditor::ShowEditor(got.first());
}
