/*
 * Translates language files through a web translation service. A fixed table maps language names
 * to service codes. TranslateINIFile gathers the texts of a source INI file, hands them to
 * TranslateBatch and writes the answers back under the same sections and keys. TDeepLTranslator
 * sends those texts as HTTPS POST requests with a JSON body, at most kBatchSize texts each, and
 * places each answer at its text's position. Failures are reported through FLastError with the API
 * key masked. RDeepLSettings loads and saves the settings, keeps the key in the secret store, and
 * hands everything to a translator through Apply.
 */
#include "QuillVcl/Common/TranslatorAPI.h"

#include "Platform/Http.h"
#include "Platform/Secrets.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/ShownUrl.h"
#include "QuillCore/JsonWriter.h"
#include "QuillVcl/Common/IniFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <exception>

namespace {

// Lookups run linearly and ignore case in both directions; the codes are sent as target_lang or
// source_lang.
const TLanguageMap kLanguages[] = {
    {"Arabic", "AR"},     {"Bulgarian", "BG"},  {"Chinese", "ZH"},    {"Czech", "CS"},      {"Danish", "DA"},
    {"Dutch", "NL"},      {"English", "EN"},    {"Estonian", "ET"},   {"Finnish", "FI"},    {"French", "FR"},
    {"German", "DE"},     {"Greek", "EL"},      {"Hungarian", "HU"},  {"Indonesian", "ID"}, {"Italian", "IT"},
    {"Japanese", "JA"},   {"Korean", "KO"},     {"Latvian", "LV"},    {"Lithuanian", "LT"}, {"Norwegian", "NB"},
    {"Polish", "PL"},     {"Portuguese", "PT"}, {"Romanian", "RO"},   {"Russian", "RU"},    {"Slovak", "SK"},
    {"Slovenian", "SL"},  {"Spanish", "ES"},    {"Swedish", "SV"},    {"Turkish", "TR"},    {"Ukrainian", "UK"},
    {"Vietnamese", "VI"},
};

const QString kSection = QStringLiteral("DeepL");
// Values in this section are copied to the target unchanged and never sent for translation.
const QString kAuthors = QStringLiteral("Authors");
// Largest answer taken: 50 translations of language-file texts are far smaller.
constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;
// Longest part of an error answer quoted in LastError.
constexpr int kMaxErrorBody = 500;

void LogWarning(const QString& Msg)
{
    if (AppData) AppData->LogWarn(Msg);
}

}  // namespace

const char* const TDeepLTranslator::kDefaultFreeURL = "https://api-free.deepl.com/v2/translate";
const char* const TDeepLTranslator::kDefaultProURL = "https://api.deepl.com/v2/translate";
const char* const RDeepLSettings::kAccountURL = "https://www.deepl.com/your-account/keys";

QStringList GetLanguageNames()
{
    QStringList r;
    for (const TLanguageMap& m : kLanguages) r.append(QString::fromLatin1(m.Name));
    return r;
}

QString GetLanguageCode(const QString& LanguageName)
{
    for (const TLanguageMap& m : kLanguages)
        if (LanguageName.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0) return QString::fromLatin1(m.DeepLCode);
    return QString();
}

QString GetLanguageName(const QString& LanguageCode)
{
    for (const TLanguageMap& m : kLanguages)
        if (LanguageCode.compare(QLatin1String(m.DeepLCode), Qt::CaseInsensitive) == 0) return QString::fromLatin1(m.Name);
    return QString();
}

/* TTranslatorAPI */

TTranslatorAPI::TTranslatorAPI() = default;

qint64 TTranslatorAPI::EstimateCharacters(const QStringList& Texts)
{
    qint64 n = 0;
    // Counts UTF-16 code units: "héllo" and "ab" give 7, and a character outside the Basic
    // Multilingual Plane counts as 2.
    for (const QString& t : Texts) n += t.length();
    return n;
}

void TTranslatorAPI::SetError(const QString& Text)
{
    FLastError = Text;
    const QString key = FApiKey.trimmed();
    // Masks the trimmed key, the form sent in the Authorization header, wherever it appears in the
    // message, such as inside a quoted error answer.
    if (!key.isEmpty()) FLastError.replace(key, QStringLiteral("***"));
}

void TTranslatorAPI::TranslateINIFile(const QString& SourceFile, const QString& TargetFile, const QString& TargetLang,
                                      bool TranslateEmptyOnly)
{
    ClearError();
    // A missing source sets the error and leaves the target file untouched.
    if (!QFileInfo(SourceFile).isFile()) {
        SetError(QStringLiteral("Source file not found: ") + SourceFile);
        return;
    }
    try {
        TMemIniFile source(SourceFile);
        TMemIniFile target(TargetFile, true);
        struct Queued { QString Section, Key; };
        QList<Queued> queue;
        QStringList texts;
        for (const QString& section : source.ReadSections()) {
            const bool authors = section.compare(kAuthors, Qt::CaseInsensitive) == 0;
            for (const QString& key : source.ReadSection(section)) {
                const QString value = source.ReadString(section, key, QString());
                // Blank source values are neither translated nor copied.
                if (value.trimmed().isEmpty()) continue;
                // A target value made only of spaces counts as missing.
                const bool targetHas = !target.ReadString(section, key, QString()).trimmed().isEmpty();
                if (authors) {
                    if (!targetHas) target.WriteString(section, key, value);
                    continue;
                }
                // With TranslateEmptyOnly, existing target texts are kept and not sent.
                if (TranslateEmptyOnly && targetHas) continue;
                // queue and texts grow together, so results[i] belongs to queue[i].
                queue.append({section, key});
                texts.append(value);
            }
        }
        // When there is nothing to translate, the target is still written, so copied Authors
        // entries are saved.
        if (texts.isEmpty()) {
            target.UpdateFile();
            return;
        }
        const QStringList results = TranslateBatch(texts, TargetLang, QString());
        // After a failed batch nothing is written, not even the copied Authors entries, so the
        // target file is never left half translated.
        if (!FLastError.isEmpty()) return;
        if (results.size() != texts.size()) {
            SetError(QStringLiteral("Translation count mismatch"));
            return;
        }
        for (int i = 0; i < queue.size(); ++i) target.WriteString(queue[i].Section, queue[i].Key, results[i]);
        target.UpdateFile();
    } catch (const std::exception& e) {
        // Exceptions from reading or writing the INI files end here as an error text.
        SetError(QStringLiteral("Cannot write the translation: ") + QString::fromUtf8(e.what()));
    }
}

/* TDeepLTranslator */

TDeepLTranslator::TDeepLTranslator()
    : FreeURL(QString::fromLatin1(kDefaultFreeURL)), ProURL(QString::fromLatin1(kDefaultProURL))
{
}

QString TDeepLTranslator::TranslateText(const QString& Text, const QString& TargetLang, const QString& SourceLang)
{
    const QStringList r = TranslateBatch({Text}, TargetLang, SourceLang);
    // On failure the result is empty either way: either no list came back or its slot was never
    // filled.
    return r.isEmpty() ? QString() : r.first();
}

bool TDeepLTranslator::TestConnection()
{
    ClearError();
    if (FApiKey.trimmed().isEmpty()) {
        SetError(QStringLiteral("API key is not set"));
        return false;
    }
    // A real one-word translation into German serves as the probe. Success needs both no error and
    // a non-empty answer.
    const QString r = TranslateText(QStringLiteral("Hello"), QStringLiteral("DE"), QString());
    return FLastError.isEmpty() && !r.isEmpty();
}

QByteArray TDeepLTranslator::BuildRequestBody(const QStringList& Texts, const QString& TargetLang,
                                              const QString& SourceLang)
{
    TJsonWriter w;
    w.BeginObject();
    w.Key("text").BeginArray();
    for (const QString& t : Texts) w.String(t);
    w.EndArray();
    // Codes are uppercased, so "de" works too; the body looks like
    // {"text":["Hello"],"target_lang":"DE"}.
    w.Key("target_lang").String(TargetLang.toUpper());
    // No source_lang key is sent when SourceLang is empty.
    if (!SourceLang.isEmpty()) w.Key("source_lang").String(SourceLang.toUpper());
    w.EndObject();
    return w.Text();
}

QString TDeepLTranslator::ReadTranslations(const QByteArray& Body, QStringList& Translations)
{
    Translations.clear();
    if (Body.isEmpty()) return QStringLiteral("Empty response from server");
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Body, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull()) return QStringLiteral("Invalid JSON response");
    const QJsonValue list = doc.isObject() ? doc.object().value(QStringLiteral("translations")) : QJsonValue();
    if (!list.isArray()) return QStringLiteral("No translations found in response");
    for (const QJsonValue& item : list.toArray())
        Translations.append(item.toObject().value(QStringLiteral("text")).toString());
    return QString();
}

QStringList TDeepLTranslator::TranslateBatch(const QStringList& Texts, const QString& TargetLang,
                                             const QString& SourceLang)
{
    ClearError();
    QStringList result;
    // Empty input returns an empty list, with no error and no request.
    if (Texts.isEmpty()) return result;
    const QString key = FApiKey.trimmed();
    if (key.isEmpty()) {
        SetError(QStringLiteral("API key is not set"));
        return result;
    }
    const QString url = FUseFreeAPI ? FreeURL : ProURL;
    // Checked before any request, so the key only travels over https, or over plain http to a
    // loopback address.
    if (!IsHttpsOrLoopbackUrl(url)) {
        SetError(QStringLiteral("The translation service address must use https (plain http only to this computer): ") + ShownUrl(url));
        return result;
    }
    // Prefilled so each batch's answers go to their absolute positions. After a failure, earlier
    // batches stay filled and later slots stay empty, so callers must check LastError, not the
    // list size.
    for (int i = 0; i < Texts.size(); ++i) result.append(QString());

    const int total = int(Texts.size());
    int done = 0;
    // With a batch size of 50, 120 texts go as 50, 50 and 20, and OnProgress reports 50, 100 and
    // 120.
    for (int start = 0; start < total; start += kBatchSize) {
        const QStringList batch = Texts.mid(start, kBatchSize);
        HttpRequest req;
        req.Url = url;
        // The key goes in a header and never in the body, so BuildRequestBody never sees it.
        req.Headers.append({QStringLiteral("Authorization"), QStringLiteral("DeepL-Auth-Key ") + key});
        req.ConnectTimeoutMs = FTimeout;
        req.ResponseTimeoutMs = FTimeout;
        req.MaxBodySize = kMaxAnswerBytes;
        req.Cancelled = Cancelled;
        req.FollowRedirects = false;  // the key is never sent on to another address
        HttpResponse resp;
        try {
            resp = HttpPost(req, BuildRequestBody(batch, TargetLang, SourceLang), "application/json");
        } catch (const std::exception& e) {
            SetError(QStringLiteral("HTTP request failed: ") + QString::fromUtf8(e.what()));
            return result;
        }
        if (!resp.Error.isEmpty()) {
            SetError(QStringLiteral("HTTP request failed: ") + resp.Error);
            return result;
        }
        switch (resp.StatusCode) {
        case 200: break;
        case 0: SetError(QStringLiteral("No response received from server")); return result;
        case 401: SetError(QStringLiteral("Authentication failed. Check your API key.")); return result;
        case 403:
            SetError(QStringLiteral("Access forbidden. Your API key may not have sufficient permissions."));
            return result;
        case 429:
            SetError(QStringLiteral("Too many requests. Rate limit exceeded. Please try again later."));
            return result;
        case 456: SetError(QStringLiteral("Quota exceeded. You have reached your character limit.")); return result;
        default:
            SetError(QStringLiteral("HTTP error %1: %2")
                         .arg(resp.StatusCode)
                         .arg(HttpBodyAsText(resp).left(kMaxErrorBody)));
            return result;
        }
        QStringList got;
        const QString error = ReadTranslations(resp.Body, got);
        if (!error.isEmpty()) {
            SetError(error);
            return result;
        }
        // Checked per batch, since answers are matched to texts by position only.
        if (got.size() != batch.size()) {
            SetError(QStringLiteral("Expected %1 translations, got %2").arg(batch.size()).arg(got.size()));
            return result;
        }
        for (int j = 0; j < got.size(); ++j) result[start + j] = got[j];
        done += int(batch.size());
        // done counts texts, not requests, so progress runs up to total.
        if (OnProgress) OnProgress(this, done, total, QStringLiteral("Translated %1 of %2 texts").arg(done).arg(total));
    }
    return result;
}

/* RDeepLSettings */

QString RDeepLSettings::SecretName()
{
    // A fixed fallback name replaces the application name when none is set.
    return (HasAppName() ? GetAppName() : QStringLiteral("Velora")) + QStringLiteral("/DeepL.ApiKey");
}

void RDeepLSettings::Load()
{
    // A key written by an older version moves to the secret store once
    // (the program's start moves it already); kept in the file when the
    // store cannot take it.
    const QString moved = MoveOldKey();
    TIniFileApp ini(kSection);
    UseFreeAPI = ini.Read(QStringLiteral("UseFreeAPI"), true);
    FreeURL = ini.Read(QStringLiteral("FreeURL"), QString::fromLatin1(TDeepLTranslator::kDefaultFreeURL));
    ProURL = ini.Read(QStringLiteral("ProURL"), QString::fromLatin1(TDeepLTranslator::kDefaultProURL));
    AccountURL = ini.Read(QStringLiteral("AccountURL"), QString::fromLatin1(kAccountURL));
    // Reset on every load; only a locked keyring sets it again.
    ApiKeyUnreadable = false;
    // A key just moved is used directly, since the file no longer holds it.
    ApiKey = moved.isEmpty() ? ini.Read(QStringLiteral("ApiKey"), QString()) : moved;
    // A key still in the file, because the store refused it, wins over the secret store.
    if (!ApiKey.isEmpty()) return;
    const TSecretLookup got = Secrets().Lookup(SecretName());
    if (got.State == TSecretState::Found)
        ApiKey = got.Value;
    else if (got.State == TSecretState::Unreadable) {
        ApiKeyUnreadable = true;
        LogWarning(QStringLiteral("DeepL settings: the API key is in a locked keyring"));
    }
}

QString RDeepLSettings::MoveOldKey()
{
    TIniFileApp ini(kSection);
    const QString old = ini.Read(QStringLiteral("ApiKey"), QString());
    if (old.isEmpty()) return {};
    // When the store refuses, the key stays in the file, and the empty return lets Load read it
    // from there.
    if (Secrets().Store(SecretName(), old) == TSecretPlace::None) {
        LogWarning(QStringLiteral("DeepL settings: the API key could not be moved to the secret store"));
        return {};
    }
    // Deleted only after the store accepted the key.
    ini.DeleteKey(kSection, QStringLiteral("ApiKey"));
    return old;
}

bool RDeepLSettings::Save() const
{
    TIniFileApp ini(kSection);
    // Only UseFreeAPI is written here. The URLs keep their hand-edited values, and the key never
    // goes to the file.
    ini.Write(QStringLiteral("UseFreeAPI"), UseFreeAPI);
    if (ApiKey.isEmpty()) {
        // A key that Load could not read because the keyring was locked is not removed merely
        // because none was seen.
        if (!ApiKeyUnreadable) Secrets().Remove(SecretName());
        return true;
    }
    if (Secrets().Store(SecretName(), ApiKey) == TSecretPlace::None) {
        LogWarning(QStringLiteral("DeepL settings: the API key could not be stored in the secret store"));
        return false;
    }
    return true;
}

void RDeepLSettings::Apply(TDeepLTranslator& Translator) const
{
    Translator.SetApiKey(ApiKey);
    Translator.SetUseFreeAPI(UseFreeAPI);
    Translator.FreeURL = FreeURL;
    Translator.ProURL = ProURL;
}
