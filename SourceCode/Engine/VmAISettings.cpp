/*
 * Loads and saves the AI border-fill settings in an INI section, while the API key and the server
 * address's password and query keys go to the secret store. Load first moves secrets that older
 * versions left in the INI into the store, then records whether any are still there, so that Save
 * knows whether to keep them in the INI. LookUpStoredKey then fills the key and the address's
 * secrets from the store. EncodeAPIKey and DecodeAPIKey handle the older scrambled key form, and
 * the Move functions blank an INI copy only once the store has taken it.
 */
#include "VmAIEngine.h"

#include "Platform/Errors.h"
#include "Platform/Secrets.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/UrlSecrets.h"
#include "VmLog.h"

const char* const kAIKeySecretName = "VeloraWallpaper/AI.APIKey";
const char* const kAIServerPasswordSecretName = "VeloraWallpaper/AI.ServerPassword";
const char* const kAIServerQuerySecretName = "VeloraWallpaper/AI.ServerQuery";
const char* const kAIDefaultServerURL = "http://127.0.0.1:8188";
const char* const kAIDefaultPrompt = "seamless natural extension of the image borders, same style and lighting";
const char* const kAIDefaultNegativePrompt = "text, watermark, logo, artifacts, distortion";

namespace {

constexpr unsigned char kScramble = 0x5A;
// Default handed to Read for AI.Quality: getting it back means no stored value was found, and Load
// then uses 75.
constexpr int kMissingQuality = -7;

RUrlSecretNames ServerSecretNames()
{
    return {QString::fromLatin1(kAIServerPasswordSecretName), QString::fromLatin1(kAIServerQuerySecretName)};
}

// The server address for the INI: each of its secrets that the store took
// left out, one it could not take kept (a warning logged).
RStoredUrl StoreServerSecrets(const QString& Url)
{
    // A false PasswordStored or QueryStored logs one warning each; the returned Url still holds
    // whatever the store did not take.
    const RStoredUrl kept = StoreUrlSecrets(Url, ServerSecretNames());
    if (!kept.PasswordStored)
        EngineLogWarn(QStringLiteral("AI settings: the server address's password could not be stored in the secret store"));
    if (!kept.QueryStored)
        EngineLogWarn(QStringLiteral("AI settings: the keys in the server address could not be stored in the secret store"));
    return kept;
}

} // namespace

QString EncodeAPIKey(const QString& Key)
{
    if (Key.isEmpty())
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = Key.toUtf8();
    QString out;
    out.reserve(bytes.size() * 2);
    // Each UTF-8 byte is XORed with kScramble and written as two upper-case hex digits, so the
    // output is twice the byte count; byte 0x41 gives 0x41 ^ 0x5A = 0x1B, written "1B".
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c) ^ kScramble;
        out += QLatin1Char(kHex[b >> 4]);
        out += QLatin1Char(kHex[b & 15]);
    }
    return out;
}

QString DecodeAPIKey(const QString& Stored)
{
    if (Stored.isEmpty())
        return {};
    auto digit = [](QChar c) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') return int(u - '0');
        if (u >= 'A' && u <= 'F') return int(u - 'A' + 10);
        if (u >= 'a' && u <= 'f') return int(u - 'a' + 10);
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(Stored.size() / 2);
    // Pairs are read only while a second character remains, so a trailing odd character is
    // dropped: "1B2" decodes one byte. Lower-case digits are accepted too, and one non-hex pair
    // discards the whole result.
    for (qsizetype i = 0; i + 1 < Stored.size(); i += 2) {
        const int hi = digit(Stored[i]), lo = digit(Stored[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        bytes.append(char((hi << 4 | lo) ^ kScramble));
    }
    return QString::fromUtf8(bytes);
}

void RAISettings::Reset()
{
    Enabled = false;
    ProviderType = ptStabilityAI;
    ServerURL = QString::fromLatin1(kAIDefaultServerURL);
    APIKey.clear();
    Prompt = QString::fromLatin1(kAIDefaultPrompt);
    NegativePrompt = QString::fromLatin1(kAIDefaultNegativePrompt);
    Quality = 75;
    ProcessingMode = pmOnDemand;
    MaxCacheSizeMB = 500;
    CheckpointName.clear();
    EnableUpscaling = false;
    UpscaleModelName.clear();
    APIKeyUnreadable = false;
}

void RAISettings::Load(TIniFileEx* Ini, bool LookUpKey)
{
    Assert(Ini != nullptr, QStringLiteral("RAISettings.Load: Ini cannot be nil"));
    Enabled = Ini->Read(QStringLiteral("AI.Enabled"), false);
    const int pt = Ini->Read(QStringLiteral("AI.ProviderType"), 0);
    // Ordinals outside 0..2, such as 5, fall back to the hosted provider.
    ProviderType = (pt >= ptStabilityAI && pt <= ptSDWebUI) ? TAIProviderType(pt) : ptStabilityAI;
    // Read before MoveOldServerPassword, so the address in memory keeps its secrets even when they
    // leave the INI.
    ServerURL = Ini->Read(QStringLiteral("AI.ServerURL"), QString::fromLatin1(kAIDefaultServerURL));

    // The key: a scrambled one left in the INI by an older version moves to
    // the secret store (kept there when the store cannot take it);
    // otherwise the store has it.
    APIKeyUnreadable = false;
    MoveOldServerPassword(Ini);
    // Read again after the move: secrets still in the INI are the ones the store refused, and Save
    // keeps them there while this flag is set.
    ServerSecretsInIni = !SplitUrlSecrets(Ini->Read(QStringLiteral("AI.ServerURL"), QString())).IsEmpty();
    APIKey = MoveOldKey(Ini);
    // MoveOldKey returns empty when the store refused the key; the scrambled INI copy is then
    // decoded directly so the key still works in memory.
    if (APIKey.isEmpty())
        APIKey = DecodeAPIKey(Ini->Read(QStringLiteral("AI.APIKey"), QString()));
    // Without the lookup the key stays empty and the address lacks its stored secrets until
    // LookUpStoredKey is called.
    if (LookUpKey)
        LookUpStoredKey();

    Prompt = Ini->Read(QStringLiteral("AI.Prompt"), QString::fromLatin1(kAIDefaultPrompt));
    NegativePrompt = Ini->Read(QStringLiteral("AI.NegativePrompt"), QString::fromLatin1(kAIDefaultNegativePrompt));
    Quality = Ini->Read(QStringLiteral("AI.Quality"), kMissingQuality);
    if (Quality == kMissingQuality)
        Quality = 75;
    const int pm = Ini->Read(QStringLiteral("AI.ProcessingMode"), 0);
    ProcessingMode = (pm >= pmOnDemand && pm <= pmBackground) ? TAIProcessMode(pm) : pmOnDemand;
    MaxCacheSizeMB = Ini->Read(QStringLiteral("AI.MaxCacheSizeMB"), 500);
    CheckpointName = Ini->Read(QStringLiteral("AI.CheckpointName"), QString());
    EnableUpscaling = Ini->Read(QStringLiteral("AI.EnableUpscaling"), false);
    UpscaleModelName = Ini->Read(QStringLiteral("AI.UpscaleModelName"), QString());
}

void RAISettings::LookUpStoredKey()
{
    // The server address's password, when the address names a user, and
    // the keys of its query, when it names them without a value.
    ServerURL = LookUpUrlSecrets(ServerURL, ServerSecretNames());
    // The address's secrets were restored just above even when the key is already known; only the
    // key lookup is skipped.
    if (!APIKey.isEmpty())
        return;
    const TSecretLookup got = Secrets().Lookup(QString::fromLatin1(kAIKeySecretName));
    // An absent secret leaves the key empty and APIKeyUnreadable false; only a locked keyring sets
    // the flag, which keeps Save from removing the stored key.
    if (got.State == TSecretState::Found)
        APIKey = got.Value;
    else if (got.State == TSecretState::Unreadable) {
        APIKeyUnreadable = true;
        EngineLogWarn(QStringLiteral("AI settings: the API key is in a locked keyring; the hosted provider stays "
                                     "unavailable until the keyring is unlocked"));
    }
}

QString RAISettings::MoveOldKey(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("RAISettings.MoveOldKey: Ini cannot be nil"));
    const QString key = DecodeAPIKey(Ini->Read(QStringLiteral("AI.APIKey"), QString()));
    if (key.isEmpty())
        return {};
    // On failure the INI keeps its scrambled copy and empty is returned, so a later Load tries the
    // move again.
    if (Secrets().Store(QString::fromLatin1(kAIKeySecretName), key) == TSecretPlace::None) {
        EngineLogWarn(QStringLiteral("AI settings: the API key could not be moved to the secret store"));
        return {};
    }
    Ini->Write(QStringLiteral("AI.APIKey"), QString());
    return key;
}

QString RAISettings::MoveOldDialogKey(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("RAISettings.MoveOldDialogKey: Ini cannot be nil"));
    const QString name = QStringLiteral("edtAPIKey");
    // An absent value returns at once; a present but blank one skips the store and is still
    // deleted from the INI.
    if (!Ini->ValueExists(name))
        return {};
    QString key = Ini->Read(name, QString()).trimmed();
    if (!key.isEmpty()) {
        // The store's own key wins over a copy an older dialog kept; the
        // copy leaves the INI only once the store holds a key.
        const TSecretLookup stored = Secrets().Lookup(QString::fromLatin1(kAIKeySecretName));
        if (stored.State == TSecretState::Unreadable) {
            EngineLogWarn(QStringLiteral("AI settings: the keyring is locked; an older settings dialog's copy of the API "
                                         "key stays in the INI until it can be compared with the stored key"));
            return {};
        }
        // A key already in the store wins even when it differs; the dialog's copy is only deleted,
        // and the stored value is returned.
        if (stored.State == TSecretState::Found) {
            if (stored.Value != key)
                EngineLogWarn(QStringLiteral("AI settings: an older settings dialog's copy of the API key differs from "
                                             "the stored key and was dropped; the stored key is kept"));
            key = stored.Value;
        } else if (Secrets().Store(QString::fromLatin1(kAIKeySecretName), key) == TSecretPlace::None) {
            EngineLogWarn(QStringLiteral("AI settings: the API key could not be moved to the secret store"));
            return {};
        }
    }
    Ini->DeleteKey(Ini->Section(), name);
    return key;
}

void RAISettings::MoveOldServerPassword(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("RAISettings.MoveOldServerPassword: Ini cannot be nil"));
    const QString stored = Ini->Read(QStringLiteral("AI.ServerURL"), QString());
    if (SplitUrlSecrets(stored).IsEmpty())
        return;
    const QString kept = StoreServerSecrets(stored).Url;
    // Writes only when the kept address differs, that is when at least one secret was taken out;
    // otherwise the INI is left untouched.
    if (kept != stored)
        Ini->Write(QStringLiteral("AI.ServerURL"), kept);
}

bool RAISettings::Save(TIniFileEx* Ini, bool StoreKey, bool StorePassword) const
{
    Assert(Ini != nullptr, QStringLiteral("RAISettings.Save: Ini cannot be nil"));
    Ini->Write(QStringLiteral("AI.Enabled"), Enabled);
    Ini->Write(QStringLiteral("AI.ProviderType"), int(ProviderType));
    // The password and the query's keys of the address go to the secret
    // store; the INI keeps the address without them (with them only while
    // the store cannot take them).
    bool secretsStored = true;
    QString server;
    // With StorePassword the secrets are stored now; without it the store is taken to hold them
    // and only the bare address is written, unless Load found them still in the INI.
    if (StorePassword) {
        const RStoredUrl kept = StoreServerSecrets(ServerURL);
        server = kept.Url;
        secretsStored = kept.AllStored();
    } else {
        // The store has them unless Load found them in the INI.
        secretsStored = !ServerSecretsInIni;
        server = ServerSecretsInIni ? ServerURL : SplitUrlSecrets(ServerURL).Url;
    }
    Ini->Write(QStringLiteral("AI.ServerURL"), server);
    // The older scrambled key is blanked whether or not the store takes the key below.
    Ini->Write(QStringLiteral("AI.APIKey"), QString());
    Ini->Write(QStringLiteral("AI.Prompt"), Prompt);
    Ini->Write(QStringLiteral("AI.NegativePrompt"), NegativePrompt);
    Ini->Write(QStringLiteral("AI.Quality"), Quality);
    Ini->Write(QStringLiteral("AI.ProcessingMode"), int(ProcessingMode));
    Ini->Write(QStringLiteral("AI.MaxCacheSizeMB"), MaxCacheSizeMB);
    Ini->Write(QStringLiteral("AI.CheckpointName"), CheckpointName);
    Ini->Write(QStringLiteral("AI.EnableUpscaling"), EnableUpscaling);
    Ini->Write(QStringLiteral("AI.UpscaleModelName"), UpscaleModelName);

    // The return value reports only the server secrets; a failure to store the key is only logged.
    if (!StoreKey)
        return secretsStored;
    const QString secretName = QString::fromLatin1(kAIKeySecretName);
    // An empty key removes the stored one only when Load could read the store; a key that was
    // unreadable is not removed.
    if (!APIKey.isEmpty()) {
        if (Secrets().Store(secretName, APIKey) == TSecretPlace::None)
            EngineLogWarn(QStringLiteral("AI settings: the API key could not be stored in the secret store"));
    } else if (!APIKeyUnreadable) {
        // The user cleared the key.
        Secrets().Remove(secretName);
    }
    return secretsStored;
}
