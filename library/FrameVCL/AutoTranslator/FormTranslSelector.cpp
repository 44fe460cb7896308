/*
 * Builds the language picker: a list of the language files that TTranslator::Languages finds,
 * shown by name, with the current language preselected. A click, a double-click or OK loads the
 * selected file into the app translator and shows its authors; OK then closes the window, which
 * frees it. The list is rebuilt on every activation as well as by Refresh, so files written by the
 * editor opened through "New translation..." appear when the user returns. On a first run those
 * two buttons are hidden.
 */
#include "AutoTranslator/FormTranslSelector.h"

#include "AutoTranslator/FormTranslEditor.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/ListBox.h"
#include "Vcl/Forms.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Points at the most recently constructed window; only that instance's destructor resets it.
TfrmTranslSelector* frmTranslSelector = nullptr;

TfrmTranslSelector::TfrmTranslSelector(QWidget* Owner) : TQuillForm(Owner)
{
    setObjectName(QStringLiteral("frmTranslSelector"));
    setWindowTitle(QStringLiteral("Language/Sprache/Langue/Limba/Idioma/语言/Язык"));
    SetComponentTag(this, 128);
    DefaultCloseAction = caFree;
    frmTranslSelector = this;
    resize(360, 420);

    auto* root = new QVBoxLayout(this);
    lbxLanguages = new TBrixListBox(this);
    lbxLanguages->setObjectName(QStringLiteral("lbxLanguages"));
    lbxLanguages->SetMultiSelect(false);
    lbxLanguages->SetRespond2DeleteKey(false);
    lbxLanguages->SetHintItemAuto(false);
    lbxLanguages->setToolTip(QStringLiteral("Click to load it"));
    root->addWidget(lbxLanguages, 1);
    lblAuthors = new QLabel(this);
    lblAuthors->setObjectName(QStringLiteral("lblAuthors"));
    lblAuthors->setWordWrap(true);
    root->addWidget(lblAuthors);

    auto* bar = new QHBoxLayout;
    btnNewTransl = new QPushButton(QStringLiteral("New translation..."), this);
    btnNewTransl->setObjectName(QStringLiteral("btnNewTransl"));
    btnNewTransl->setToolTip(QStringLiteral("Create your own translation or edit an existing translation file."));
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setToolTip(QStringLiteral("Reload the list of available languages"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    bar->addWidget(btnNewTransl);
    bar->addWidget(btnRefresh);
    bar->addStretch(1);
    bar->addWidget(btnOK);
    root->addLayout(bar);

    // Without AppData, firstRun is false, so both buttons stay visible.
    const bool firstRun = AppData && AppData->RunningFirstTime();
    btnNewTransl->setVisible(!firstRun);
    btnRefresh->setVisible(!firstRun);

    connect(lbxLanguages, &QListWidget::itemClicked, this, [this] { LoadSelected(); });
    connect(lbxLanguages, &QListWidget::itemDoubleClicked, this, [this] { LoadSelected(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { PopulateLanguageFiles(); });
    connect(btnNewTransl, &QPushButton::clicked, this, [] { TfrmTranslEditor::ShowEditor(); });
    // OK closes the window even when LoadSelected only showed a message and loaded nothing.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        LoadSelected();
        close();
    });
    // Filled here so the list has content before the window is first activated.
    PopulateLanguageFiles();
}

TfrmTranslSelector::~TfrmTranslSelector()
{
    DoDestroy();
    if (frmTranslSelector == this) frmTranslSelector = nullptr;
}

TfrmTranslSelector* TfrmTranslSelector::ShowAsModal()
{
    TAppData* app = TAppData::Instance();
    // ShowAsModal insists on a translator, but the population and loading code below also handle a
    // missing one.
    Assert(app && app->Translator, QStringLiteral("Translator must be initialized before showing selector"));
    TfrmTranslSelector* f = nullptr;
    app->CreateFormModal(f, asPosOnly, nullptr);
    return f;
}

void TfrmTranslSelector::FormPostInitialize()
{
    // The blend value is set before blending is switched on.
    SetAlphaBlendValue(250);
    SetAlphaBlend(true);
}

void TfrmTranslSelector::changeEvent(QEvent* e)
{
    TQuillForm::changeEvent(e);
    // Returning from a message box or from the editor also re-reads the folder and resets the
    // selection to the current language.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) PopulateLanguageFiles();
}

void TfrmTranslSelector::PopulateLanguageFiles()
{
    lbxLanguages->Clear();
    const QStringList files = TTranslator::Languages();
    for (const QString& f : files) lbxLanguages->Add(ExtractOnlyName(f));
    // An empty folder leaves the list empty and only logs a warning, naming the shared folder from
    // GetLangFolder.
    if (files.isEmpty() && AppData)
        AppData->LogWarn(QStringLiteral("No language files detected in ") + TTranslator::GetLangFolder());
    QString current;
    if (TAppData* app = TAppData::Instance(); app && app->Translator)
        current = ExtractOnlyName(app->Translator->CurLanguageName());
    const int at = lbxLanguages->FindItem(current);
    // An unknown current language selects the first entry; an empty list gets no selection at all.
    if (lbxLanguages->Count() > 0) lbxLanguages->SetItemIndex(at >= 0 ? at : 0);
}

void TfrmTranslSelector::LoadSelected()
{
    const QString entry = lbxLanguages->SelectedItem();
    if (entry.isEmpty()) {
        MessageInfo(QStringLiteral("Please select a language!"));
        return;
    }
    // The list holds bare names, so ".ini" is added back before LangFile resolves the file's path.
    const QString file = TTranslator::LangFile(entry + QStringLiteral(".ini"));
    if (!FileExistsMsg(file)) {
        MessageWarning(QStringLiteral("Cannot load language file!"));
        return;
    }
    TAppData* app = TAppData::Instance();
    // Without a translator the selection is silently ignored.
    if (!app || !app->Translator) return;
    app->Translator->SetCurLanguage(file);
    // Authors is read after SetCurLanguage, so it shows the credits of the file just loaded.
    lblAuthors->setText(QStringLiteral("Translated by: ") + app->Translator->Authors);
}

bool TfrmTranslSelector::IsEnglish() const
{
    const QString s = lbxLanguages->SelectedItem();
    // An empty selection counts as English; the name is compared case-insensitively, so "english"
    // also matches.
    return s.isEmpty() || s.compare(QStringLiteral("English"), Qt::CaseInsensitive) == 0;
}
