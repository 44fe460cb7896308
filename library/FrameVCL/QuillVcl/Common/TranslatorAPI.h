#pragma once
// Machine translation of language files (QuillVcl/Common/Translate.h).
// TTranslatorAPI is the provider-neutral client: language table look-ups,
// batch translation, and TranslateINIFile, which translates every value of
// one language file into another. TDeepLTranslator is its one provider: a
// JSON POST per batch of at most 50 texts to the DeepL service, the key in
// the "Authorization" header.
//
// The client is synchronous: the translation editor runs it on a worker
// thread and takes the result back on the main thread. One client per
// thread; OnProgress fires on the calling thread. Every failure ends in
// LastError (never raised); LastError never carries the key.
//
// The settings live in the INI section "DeepL" ("UseFreeAPI" and the two
// endpoint addresses and the account page, with the service's public
// addresses as defaults). The key lives in the secret store
// (Platform/Secrets.h); a key left in the INI file by an older version moves
// there on the first read.
//
//   TDeepLTranslator t;
//   t.SetApiKey(key);
//   t.TranslateINIFile(source, target, QStringLiteral("DE"), false);
//   if (!t.LastError().isEmpty()) ...

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct TLanguageMap {
    const char* Name;      // English name of the language
    const char* DeepLCode;
};

// The 31 names of the language table, in table order.
QStringList GetLanguageNames();
// The code of the first row whose name equals LanguageName (any case); empty when none.
QString GetLanguageCode(const QString& LanguageName);
// The name of the row whose code equals LanguageCode (any case); empty when none.
QString GetLanguageName(const QString& LanguageCode);

class TTranslatorAPI;
using TTranslationProgressEvent = std::function<void(TTranslatorAPI* Sender, int Current, int Total, const QString& Text)>;

class TTranslatorAPI {
public:
    TTranslatorAPI();
    virtual ~TTranslatorAPI() = default;
    TTranslatorAPI(const TTranslatorAPI&) = delete;
    TTranslatorAPI& operator=(const TTranslatorAPI&) = delete;

    virtual QString ProviderName() const = 0;
    // An empty SourceLang lets the service detect the language.
    virtual QString TranslateText(const QString& Text, const QString& TargetLang, const QString& SourceLang) = 0;
    // One result per text; on an error the texts of the batches done before it.
    virtual QStringList TranslateBatch(const QStringList& Texts, const QString& TargetLang,
                                       const QString& SourceLang) = 0;
    virtual bool TestConnection() = 0;

    QString GetLanguageCode(const QString& LanguageName) const { return ::GetLanguageCode(LanguageName); }
    QString GetLanguageName(const QString& LanguageCode) const { return ::GetLanguageName(LanguageCode); }
    // Sum of the lengths of Texts.
    static qint64 EstimateCharacters(const QStringList& Texts);

    // Translates every non-blank value of SourceFile into TargetFile
    // ("[Authors]" is copied, never translated, and only into an empty
    // value). TranslateEmptyOnly: only the keys whose target value is missing
    // or blank. On any error the target file is left as it was.
    void TranslateINIFile(const QString& SourceFile, const QString& TargetFile, const QString& TargetLang,
                          bool TranslateEmptyOnly);

    QString ApiKey() const { return FApiKey; }
    void SetApiKey(const QString& Value) { FApiKey = Value; }
    QString LastError() const { return FLastError; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int Value) { FTimeout = Value; }

    TTranslationProgressEvent OnProgress;
    // Polled during each request; true aborts it (a window that closes).
    std::function<bool()> Cancelled;

protected:
    // Sets LastError, with the key (should a server echo it) masked.
    void SetError(const QString& Text);
    void ClearError() { FLastError.clear(); }

    QString FApiKey;
    QString FLastError;
    int FTimeout = 30000;
};

class TDeepLTranslator : public TTranslatorAPI {
public:
    static constexpr int kBatchSize = 50;
    static const char* const kDefaultFreeURL;
    static const char* const kDefaultProURL;

    TDeepLTranslator();

    QString ProviderName() const override { return QStringLiteral("DeepL"); }
    QString TranslateText(const QString& Text, const QString& TargetLang, const QString& SourceLang) override;
    QStringList TranslateBatch(const QStringList& Texts, const QString& TargetLang,
                               const QString& SourceLang) override;
    // Translates "Hello" into German; an empty key: "API key is not set".
    bool TestConnection() override;

    bool UseFreeAPI() const { return FUseFreeAPI; }
    void SetUseFreeAPI(bool Value) { FUseFreeAPI = Value; }
    // The two endpoints (both end in "/v2/translate").
    QString FreeURL;
    QString ProURL;

    // The request body of one batch (every character outside 32..127 as a \u escape).
    static QByteArray BuildRequestBody(const QStringList& Texts, const QString& TargetLang, const QString& SourceLang);
    // Reads an answer body into Translations; the error text, empty on success.
    static QString ReadTranslations(const QByteArray& Body, QStringList& Translations);

private:
    bool FUseFreeAPI = true;
};

// The service's settings: INI section "DeepL" and the secret store.
struct RDeepLSettings {
    static const char* const kAccountURL;

    QString ApiKey;
    bool UseFreeAPI = true;
    QString FreeURL;
    QString ProURL;
    QString AccountURL;
    // The key is in a locked keyring: ApiKey is empty but Save keeps it.
    bool ApiKeyUnreadable = false;

    // Reads the settings (the program's INI file); a key found in the INI
    // file moves to the secret store.
    void Load();
    // Writes "UseFreeAPI" and the key; false when the secret store kept
    // nothing (a warning is logged, without the key).
    bool Save() const;
    // A translator set up with these settings.
    void Apply(TDeepLTranslator& Translator) const;
    // The name of the key in the secret store.
    static QString SecretName();
    // Moves a key that an earlier version left in the INI file ("ApiKey")
    // to the secret store and removes it from the file. The key moved, or
    // empty when there was none or the store kept nothing (then the file
    // keeps it and a warning is logged).
    static QString MoveOldKey();
};
