/*
 * Moves interface texts between the running windows and per-language INI files. Small helpers map
 * the language-file properties Caption, Hint and TextHint onto the matching Qt widget and action
 * calls. Components lists a window's named objects, and ApplyForm and SaveFormTranslation walk
 * that list to read or write one key per text. TTranslator keeps the chosen file's full path in
 * FCurLanguage and remembers only its file name in the "Translator" section. LastLanguage holds
 * the name applied last, so repeated loads can be skipped.
 */
#include "QuillVcl/Common/Translate.h"

#include "Platform/Errors.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "Vcl/Forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <cstdio>

namespace {

const QString kSection = QStringLiteral("Translator");
const QString kLastLanguage = QStringLiteral("Last_Language");
// Components or windows whose tag equals this are neither loaded nor saved.
constexpr int kNoTranslateTag = 128;

/* The text properties of a component, on their Qt twins. */

QTabWidget* TabOf(QWidget* page, int* index)
{
    // A tab page's parent is the tab widget's inner stacked widget, so the tab widget sits two
    // levels up. The result is null when the page is not one of its tabs.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs) return nullptr;
    *index = tabs->indexOf(page);
    return *index >= 0 ? tabs : nullptr;
}

bool HasCaption(QObject* c)
{
    if (IsForm(c)) return false;  // never a window title
    if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLabel*>(c) || qobject_cast<QGroupBox*>(c)
        || qobject_cast<QMenu*>(c))
        return true;
    if (auto* a = qobject_cast<QAction*>(c)) return !a->isSeparator();
    int i = 0;
    auto* w = qobject_cast<QWidget*>(c);
    // Any other widget has a caption only as a tab page, where the caption is the tab's text.
    return w && TabOf(w, &i);
}

QString GetCaption(QObject* c)
{
    if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
    if (auto* m = qobject_cast<QMenu*>(c)) return m->title();
    if (auto* a = qobject_cast<QAction*>(c)) return a->text();
    int i = 0;
    if (QTabWidget* t = TabOf(static_cast<QWidget*>(c), &i)) return t->tabText(i);
    return QString();
}

void SetCaption(QObject* c, const QString& v)
{
    if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setText(v);
    else if (auto* l = qobject_cast<QLabel*>(c)) l->setText(v);
    else if (auto* g = qobject_cast<QGroupBox*>(c)) g->setTitle(v);
    else if (auto* m = qobject_cast<QMenu*>(c)) m->setTitle(v);
    else if (auto* a = qobject_cast<QAction*>(c)) a->setText(v);
    else {
        int i = 0;
        if (QTabWidget* t = TabOf(static_cast<QWidget*>(c), &i)) t->setTabText(i, v);
    }
}

bool HasHint(QObject* c) { return qobject_cast<QWidget*>(c) || qobject_cast<QAction*>(c); }

QString GetHint(QObject* c)
{
    if (auto* w = qobject_cast<QWidget*>(c)) return w->toolTip();
    // An action's tool tip defaults to its text when none is set. A tool tip equal to the icon
    // text therefore counts as no hint and is not saved.
    if (auto* a = qobject_cast<QAction*>(c)) return a->toolTip() == a->iconText() ? QString() : a->toolTip();
    return QString();
}

void SetHint(QObject* c, const QString& v)
{
    if (auto* w = qobject_cast<QWidget*>(c)) w->setToolTip(v);
    else if (auto* a = qobject_cast<QAction*>(c)) a->setToolTip(v);
}

bool HasTextHint(QObject* c)
{
    return qobject_cast<QLineEdit*>(c) || qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QTextEdit*>(c)
           || qobject_cast<QComboBox*>(c);
}

QString GetTextHint(QObject* c)
{
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->placeholderText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(c)) return e->placeholderText();
    if (auto* e = qobject_cast<QTextEdit*>(c)) return e->placeholderText();
    if (auto* e = qobject_cast<QComboBox*>(c)) return e->placeholderText();
    return QString();
}

void SetTextHint(QObject* c, const QString& v)
{
    if (auto* e = qobject_cast<QLineEdit*>(c)) e->setPlaceholderText(v);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(c)) e->setPlaceholderText(v);
    else if (auto* e = qobject_cast<QTextEdit*>(c)) e->setPlaceholderText(v);
    else if (auto* e = qobject_cast<QComboBox*>(c)) e->setPlaceholderText(v);
}

// The named components of a window, depth first; other windows, Qt's own
// parts and the insides of in-house compound controls are left out.
void Components(QObject* parent, QList<QObject*>& out)
{
    for (QObject* c : parent->children()) {
        if (IsForm(c)) continue;
        const QString name = c->objectName();
        // Qt's internal objects are not listed themselves, but their children are searched so that
        // pages inside them are still found.
        if (name.startsWith(QLatin1String("qt_"))) {
            Components(c, out);
            continue;
        }
        // An unnamed object gets no key, yet its children are still searched.
        if (!name.isEmpty()) out.append(c);
        // A registered INI control is listed, but its inner parts are not.
        if (!IsRegisteredIniControl(c)) Components(c, out);
    }
}

// Stored text -> Qt text: the markers become line breaks.
QString DecodeValue(const QString& v)
{
    QString r = DecodeCRLFMarker(v);
    r.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return r;
}

// Qt text -> stored text: a line break becomes " CRLF ", lone CRs go.
QString EncodeValue(QString v, bool caption)
{
    v.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    v.remove(QLatin1Char('\r'));
    v.replace(QLatin1Char('\n'), QStringLiteral(" CRLF "));
    // Example with caption true: "A&b\r\nC" becomes "A&b\nC", then "A&b CRLF C", then "Ab CRLF C".
    // Captions lose the ampersand, Qt's mnemonic marker.
    if (caption) v.remove(QLatin1Char('&'));
    return v;
}

bool Skipped(QObject* c, bool parseWithAction)
{
    // Unless ParseCtrlsWithAction is set, a component bound to an action is skipped.
    return ComponentTag(c) == kNoTranslateTag || (!parseWithAction && HasAssignedAction(c));
}

QString ReadLastLanguage()
{
    TIniFileApp ini(kSection);
    // a file name only: a folder in a hand-edited value is ignored
    const QString v = QFileInfo(ini.Read(kLastLanguage, TTranslator::DefaultLang())).fileName();
    // A value with no file name, such as a folder ending in "/", falls back to English.
    return v.isEmpty() ? TTranslator::DefaultLang() : v;
}

}  // namespace

TTranslator::TTranslator(TAppDataCore* aAppData) : FAppData(aAppData)
{
    if (!aAppData) throw Exception(QStringLiteral("TTranslator.Create: aAppData parameter cannot be nil"));
    TrackScreenForms();
    // The stored name is resolved to the user's copy or the shipped file; nothing is applied yet.
    FCurLanguage = LangFile(ReadLastLanguage());
}

TTranslator::~TTranslator()
{
    if (!FAppData) return;
    // An exception must not leave a destructor, so a failed store is only reported on standard
    // error.
    try {
        SaveLanguage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TTranslator: cannot store the language: %s\n", e.what());
    }
}

void TTranslator::SaveLanguage()
{
    TIniFileApp ini(kSection);
    // Only the file name is stored. LangFile resolves it again on the next start, so a user copy
    // added later takes over.
    ini.Write(kLastLanguage, CurLanguageName());
}

QString TTranslator::GetLangFolder() { return TAppDataCore::AppFolder() + QStringLiteral("Lang/"); }

QString TTranslator::GetUserLangFolder() { return TAppDataCore::AppDataFolder() + QStringLiteral("Lang/"); }

QString TTranslator::LangFile(const QString& FileName)
{
    const QString user = GetUserLangFolder() + FileName;
    // The user's copy wins; otherwise the shipped path is returned even when that file does not
    // exist either.
    return QFileInfo::exists(user) ? user : GetLangFolder() + FileName;
}

QStringList TTranslator::Languages()
{
    QStringList names;
    // The user folder is read first. A name found in both folders is listed once (case-sensitive
    // comparison), and the list is then sorted ignoring case.
    for (const QString& dir : {GetUserLangFolder(), GetLangFolder()})
        for (const QString& f : QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files))
            if (!names.contains(f)) names.append(f);
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString TTranslator::CurLanguageName() const { return QFileInfo(FCurLanguage).fileName(); }

void TTranslator::SetCurLanguage(const QString& Value)
{
    Assert(Value.contains(QLatin1Char('/')), QStringLiteral("CurLanguage var must contain the full path!"));
    const QString def = LangFile(DefaultLang());
    // Example: for Value ".../Lang/German.ini" with English present, English is applied (forced)
    // and then German. German's missing or empty keys leave the English texts in place. For
    // English itself, or when English is absent, only one pass runs.
    if (QFileInfo(Value).fileName().compare(DefaultLang(), Qt::CaseInsensitive) != 0 && QFileInfo::exists(def)) {
        FCurLanguage = def;  // English first: what the new language lacks shows in English
        LoadTranslation(true);
    }
    FCurLanguage = Value;
    LoadTranslation(true);
}

void TTranslator::LoadDefaultTranslation() { SetCurLanguage(LangFile(DefaultLang())); }

void TTranslator::LoadLastTranslation()
{
    // A current file with this name loads nothing, and the present texts stay.
    if (CurLanguageName() == QLatin1String("No_Language")) return;
    // A missing file falls back to English through SetCurLanguage.
    if (QFileInfo::exists(FCurLanguage))
        LoadTranslation(false);
    else
        LoadDefaultTranslation();
}

void TTranslator::LoadTranslation(bool ForceLoad)
{
    // Compared by file name only, so the same name from the other folder counts as already
    // applied.
    if (LastLanguage == CurLanguageName() && !ForceLoad) return;
    // Read even when the file is missing. Authors then takes its default, and LastLanguage and the
    // callback still update.
    TMemIniFile ini(FCurLanguage);
    Authors = ini.ReadString(QStringLiteral("Authors"), QStringLiteral("Name"), QStringLiteral("Brixwell"));
    if (QFileInfo::exists(FCurLanguage))
        for (QWidget* form : ScreenForms()) ApplyForm(form, ini);
    LastLanguage = CurLanguageName();
    if (OnTranslationLoaded) OnTranslationLoaded(this);
}

void TTranslator::LoadTranslation(QWidget* Form, bool ForceLoad)
{
    (void)ForceLoad;
    Assert(Form != nullptr, QStringLiteral("TTranslator.LoadTranslation: Form parameter cannot be nil"));
    if (!QFileInfo::exists(FCurLanguage)) return;
    TMemIniFile ini(FCurLanguage);
    ApplyForm(Form, ini);
}

void TTranslator::ApplyForm(QWidget* Form, TMemIniFile& Ini)
{
    if (ComponentTag(Form) == kNoTranslateTag) return;
    const QString section = Form->objectName();
    // The setter is SetHint, SetTextHint or SetCaption, so each text reaches the object through
    // the same property the save side reads.
    auto load = [&](QObject* c, const QString& key, auto setter) {
        const QString v = DecodeValue(Ini.ReadString(section, key, QString()));
        if (!v.isEmpty()) setter(c, v);  // a missing or empty key keeps the built-in text
    };
    auto loadComp = [&](QObject* c) {
        if (Skipped(c, ParseCtrlsWithAction)) return;
        const QString n = c->objectName();
        if (HasHint(c)) load(c, n + QStringLiteral(".Hint"), SetHint);
        if (HasTextHint(c)) load(c, n + QStringLiteral(".TextHint"), SetTextHint);
        if (HasCaption(c)) load(c, n + QStringLiteral(".Caption"), SetCaption);
        // The label of a labelled edit is a separate object, but its text is keyed under the
        // edit's name.
        if (auto* e = qobject_cast<TBrixLabelEdit*>(c); e && e->EditLabel())
            load(e->EditLabel(), n + QStringLiteral(".SubLabel.Caption"), SetCaption);
    };
    // The window itself comes first; as a widget it can take a Hint but never a Caption.
    loadComp(Form);
    QList<QObject*> comps;
    Components(Form, comps);
    for (QObject* c : comps) loadComp(c);
}

void TTranslator::SaveTranslation(const QString& FileName, bool Overwrite)
{
    const QString folder = QFileInfo(FileName).absolutePath();
    // A negative result from ForceDirectories marks failure.
    if (!folder.isEmpty() && ForceDirectories(folder) < 0)
        throw EInOutError(QStringLiteral("Cannot create folder: ") + folder);
    // Overwrite deletes the old file so stale keys go. Otherwise the existing entries stay, and
    // only the keys written now change.
    if (Overwrite && QFileInfo::exists(FileName)) QFile::remove(FileName);
    TMemIniFile ini(FileName, true);
    ini.WriteString(QStringLiteral("Authors"), QStringLiteral("Name"), Authors);
    // Each form's save also flushes the file; the final UpdateFile still writes the Authors entry
    // when there are no windows.
    for (QWidget* form : ScreenForms()) SaveFormTranslation(form, &ini);
    ini.UpdateFile();
}

void TTranslator::SaveFormTranslation(QWidget* Form, TMemIniFile* Ini)
{
    Assert(Form != nullptr, QStringLiteral("TTranslator.saveFormTranslation: Form parameter cannot be nil"));
    Assert(Ini != nullptr, QStringLiteral("TTranslator.saveFormTranslation: Ini parameter cannot be nil"));
    if (ComponentTag(Form) == kNoTranslateTag) return;
    const QString section = Form->objectName();
    auto save = [&](const QString& key, const QString& text, bool caption) {
        // With DontSaveEmpty, the default, empty texts get no key, so loading keeps the built-in
        // text.
        if (text.isEmpty() && DontSaveEmpty) return;
        if (text.startsWith(QLatin1Char('@'))) return;  // not to be translated
        Ini->WriteString(section, key, EncodeValue(text, caption));
    };
    auto saveComp = [&](QObject* c) {
        if (Skipped(c, ParseCtrlsWithAction)) return;
        // Separators, and actions whose text is just "-", have no translatable text.
        if (auto* a = qobject_cast<QAction*>(c); a && (a->isSeparator() || a->text().trimmed() == QLatin1String("-")))
            return;
        const QString n = c->objectName();
        if (HasHint(c)) save(n + QStringLiteral(".Hint"), GetHint(c), false);
        if (HasTextHint(c)) save(n + QStringLiteral(".TextHint"), GetTextHint(c), false);
        if (HasCaption(c)) save(n + QStringLiteral(".Caption"), GetCaption(c), true);
        if (auto* e = qobject_cast<TBrixLabelEdit*>(c); e && e->EditLabel())
            save(n + QStringLiteral(".SubLabel.Caption"), e->EditLabel()->text(), true);
    };
    saveComp(Form);
    QList<QObject*> comps;
    Components(Form, comps);
    for (QObject* c : comps) saveComp(c);
    Ini->UpdateFile();
}
