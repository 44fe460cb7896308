#pragma once
// TTranslator: translates the user interface of the running program from
// language files, one INI file per language (UTF-8 with a byte-order mark),
// one section per window, one key per text: "<component>.Caption" (the text
// of a button, label, check box or action, a group-box, menu or tab title),
// "<component>.Hint" (the tool tip), "<component>.TextHint" (the placeholder
// text) and "<labelled edit>.SubLabel.Caption". A line break is stored as
// " CRLF ". English fills what a language lacks; the chosen language is
// remembered in the "Translator" section. Shipped files lie in the program
// folder's "Lang/", files the user writes or overrides in the per-user
// "Lang/" folder (the program folder may be read-only). Components and
// windows with Tag 128 are left alone. Main thread; the application object
// owns the one translator.

#include <QString>
#include <functional>

class QObject;
class QWidget;
class TAppDataCore;
class TMemIniFile;

class TTranslator {
public:
    // Raises "TTranslator.Create: aAppData parameter cannot be nil".
    explicit TTranslator(TAppDataCore* aAppData);
    // Stores the current language as "Last_Language".
    ~TTranslator();
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    // Full path of the current language file.
    QString CurLanguage() const { return FCurLanguage; }
    // Asserts a full path; applies English first (when Value is another
    // language and English exists), then Value.
    void SetCurLanguage(const QString& Value);
    QString CurLanguageName() const;
    // Stores the language for the next start (as the destructor does).
    void SaveLanguage();

    void LoadDefaultTranslation();
    void LoadLastTranslation();
    // Applies the current language to every window (nothing when it is the
    // language applied last, unless forced).
    void LoadTranslation(bool ForceLoad);
    void LoadTranslation(QWidget* Form, bool ForceLoad);
    // Writes a language file from every window; Overwrite starts a new file,
    // otherwise the file's other entries stay.
    void SaveTranslation(const QString& FileName, bool Overwrite);

    static QString DefaultLang() { return QStringLiteral("English.ini"); }
    // The shipped files: the program folder + "Lang/".
    static QString GetLangFolder();
    // The user's files: the per-user application-data folder + "Lang/".
    static QString GetUserLangFolder();
    // The file of a language: the user's copy when it exists, else the shipped one.
    static QString LangFile(const QString& FileName);
    // Every language file name (user and shipped, without duplicates), sorted.
    static QStringList Languages();

    QString LastLanguage;
    QString Authors;
    bool DontSaveEmpty = true;
    bool ParseCtrlsWithAction = false;
    std::function<void(TTranslator* Sender)> OnTranslationLoaded;

private:
    void ApplyForm(QWidget* Form, TMemIniFile& Ini);
    void SaveFormTranslation(QWidget* Form, TMemIniFile* Ini);

    QString FCurLanguage;
    TAppDataCore* FAppData;
};
