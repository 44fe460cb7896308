/*
 * Builds the raw editor for one language file and keeps its path in FCurLangFile, which LoadFile
 * sets and Save and Apply then use. ShowEditor creates the window through TAppData, loads the file
 * and shows it without blocking. Save writes the left memo to that path, and Apply saves and then
 * passes the same path to the application's translator. The "Values >>" button fills the right
 * memo from the left one with ValuesOnly and toggles the right panel.
 */
#include "AutoTranslator/FormTranslatorIniEditor.h"

#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/Memo.h"
#include "Vcl/Forms.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

TfrmTranslatorIniEditor::TfrmTranslatorIniEditor(QWidget* Owner) : TQuillForm(Owner)
{
    setObjectName(QStringLiteral("frmTranslatorIniEditor"));
    setWindowTitle(QStringLiteral("Translation Editor"));
    DefaultCloseAction = caFree;
    resize(900, 600);

    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splEditor"));
    root->addWidget(split, 1);

    auto* left = new QWidget(split);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    mmoLeft = new TQuillMemo(left);
    mmoLeft->setObjectName(QStringLiteral("mmoLeft"));
    mmoLeft->setToolTip(QStringLiteral("Content of the currently loaded language file"));
    mmoLeft->setLineWrapMode(QPlainTextEdit::NoWrap);
    leftLay->addWidget(mmoLeft, 1);
    auto* bar = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("Save"), left);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(QStringLiteral("Save translation to disk.\nCurrent selected filename will be used."));
    btnApply = new QPushButton(QStringLiteral("Apply"), left);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setToolTip(QStringLiteral("Save translation to file and apply translation"));
    btnCopy = new QPushButton(QStringLiteral("Copy"), left);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnValues = new QPushButton(QStringLiteral("Values >>"), left);
    btnValues->setObjectName(QStringLiteral("btnValues"));
    for (QPushButton* b : {btnSave, btnApply, btnCopy, btnValues}) bar->addWidget(b);
    bar->addStretch(1);
    leftLay->addLayout(bar);

    pnlRight = new QWidget(split);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLay = new QVBoxLayout(pnlRight);
    rightLay->setContentsMargins(0, 0, 0, 0);
    mmoRight = new TQuillMemo(pnlRight);
    mmoRight->setObjectName(QStringLiteral("mmoRight"));
    mmoRight->setLineWrapMode(QPlainTextEdit::NoWrap);
    rightLay->addWidget(mmoRight, 1);
    btnCopyRight = new QPushButton(QStringLiteral("Copy"), pnlRight);
    btnCopyRight->setObjectName(QStringLiteral("btnCopyRight"));
    rightLay->addWidget(btnCopyRight, 0, Qt::AlignLeft);
    // The right panel starts hidden; each press of "Values >>" shows or hides it.
    pnlRight->hide();

    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { StringToClipboard(mmoLeft->toPlainText(), 20); });
    connect(btnCopyRight, &QPushButton::clicked, this, [this] { StringToClipboard(mmoRight->toPlainText(), 20); });
    // The right memo is refilled on every press, including the press that hides it, so showing it
    // again always reflects the current left text.
    connect(btnValues, &QPushButton::clicked, this, [this] {
        mmoRight->setPlainText(ValuesOnly(mmoLeft->toPlainText()));
        pnlRight->setVisible(!pnlRight->isVisible());
    });
}

TfrmTranslatorIniEditor::~TfrmTranslatorIniEditor() { DoDestroy(); }

TfrmTranslatorIniEditor* TfrmTranslatorIniEditor::ShowEditor(const QString& FileName)
{
    TfrmTranslatorIniEditor* f = nullptr;
    // CreateForm fills f through its reference argument. LoadFile must follow so the title and the
    // Save/Apply buttons match the file.
    TAppData::Instance()->CreateForm(f, false, asNone);
    f->LoadFile(FileName);
    SetComponentTag(f, 128);
    f->show();
    return f;
}

void TfrmTranslatorIniEditor::LoadFile(const QString& FileName)
{
    FCurLangFile = FileName;
    // An empty name disables Save and Apply, so Save's first Assert is reached only when Save is
    // called directly.
    SetShownTitle(this, FileName.isEmpty() ? QStringLiteral("No file loaded") : QStringLiteral("Editor: ") + FileName);
    btnSave->setEnabled(!FileName.isEmpty());
    btnApply->setEnabled(!FileName.isEmpty());
    mmoLeft->clear();
    // The memo is cleared first so that a missing path or a folder leaves it empty instead of
    // showing the previous file's text.
    if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) mmoLeft->setPlainText(StringFromFile(FileName));
}

bool TfrmTranslatorIniEditor::Save()
{
    Assert(!FCurLangFile.isEmpty(), QStringLiteral("No file to save"));
    Assert(HasValidFileNameChars(QFileInfo(FCurLangFile).fileName()), QStringLiteral("No file to save"));
    // The shipped folder is read-only: the user's copy takes the file's place.
    if (QFileInfo(FCurLangFile).absolutePath() + QLatin1Char('/') == TTranslator::GetLangFolder())
        FCurLangFile = TTranslator::GetUserLangFolder() + QFileInfo(FCurLangFile).fileName();
    // If the path was redirected above, FCurLangFile stays on the user's copy, so later saves and
    // Apply use that copy. For example, "<shipped folder>/German.ini" becomes "<user
    // folder>/German.ini". The match needs GetLangFolder to end in "/".
    try {
        // A std::exception from the write shows an error box and returns false, and the title
        // keeps no "(saved)" mark.
        StringToFile(FCurLangFile, mmoLeft->toPlainText(), true, TWriteBOM::wbAlways);
    } catch (const std::exception& e) {
        MessageError(QStringLiteral("Cannot save ") + FCurLangFile + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
    SetShownTitle(this, QStringLiteral("Editor: ") + FCurLangFile + QStringLiteral(" (saved)"));
    return true;
}

void TfrmTranslatorIniEditor::Apply()
{
    // A failed save stops here, so the translator is never pointed at a file that was not written.
    if (!Save()) return;
    TAppData* app = TAppData::Instance();
    // Without an application instance or a translator, the file is still saved but nothing is
    // applied.
    if (!app || !app->Translator) return;
    app->Translator->SetCurLanguage(FCurLangFile);
    app->Translator->LoadTranslation(true);
}

QString TfrmTranslatorIniEditor::ValuesOnly(const QString& Text)
{
    QString out;
    QString text = Text;
    // CRLF is changed to LF before splitting; otherwise each value would end in "\r".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty()) break;  // the text's own final line break
        const QString& l = lines[i];
        const int eq = int(l.indexOf(QLatin1Char('=')));
        // Only the first "=" splits: "Caption=Open=File" gives "Open=File", while "[Section]" is
        // kept whole. For "a=1\nb=2\n", the split gives "a=1", "b=2" and "", so the result is
        // "1\n2\n". Empty text yields an empty result.
        out += (eq >= 0 ? l.mid(eq + 1) : l) + QLatin1Char('\n');
    }
    return out;
}
