#pragma once
// The AI border fill as the monitor list and the monitors call it: extend a
// picture whose shape does not match its monitor, and pre-generate the
// extensions of a playlist in the background. The monitor list owns one
// engine, made by the factory that the AI subsystem installs
// (SetAIEngineFactory); without one, a disabled engine that does nothing
// and logs nothing stands in.
//
// Main thread only. An engine calls the resolver and the replacement later,
// on the main thread; the replacement acts only when the resolver still
// finds a monitor with the same ID.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TBitmap;
class TWallpaper;

class TIniFileEx;

// Stored by ordinal: the hosted service, the local ComfyUI server, the local
// SD WebUI / Forge server.
enum TAIProviderType { ptStabilityAI, ptComfyUI, ptSDWebUI };
enum TAIProcessMode { pmOnDemand, pmBackground };

// The settings of the AI border fill. The engine keeps the master copy in
// the INI section "SpecialSettings"; every provider works on a copy. The API
// key lives in the suite's secret store (Platform/Secrets.h) under
// kAIKeySecretName: "AI.APIKey" in the INI stays empty; so does the password
// of a server address typed with "user:password@" (kAIServerPasswordSecretName)
// and the values of its key-holding query parameters (kAIServerQuerySecretName),
// each kept for the address it was given for (QuillCore/UrlSecrets.h): the
// INI holds the address without them. A plain value.
struct RAISettings {
    bool Enabled = false;
    TAIProviderType ProviderType = ptStabilityAI;
    QString ServerURL;
    QString APIKey;              // plain text in memory only
    QString Prompt;
    QString NegativePrompt;
    int Quality = 75;
    TAIProcessMode ProcessingMode = pmOnDemand;
    int MaxCacheSizeMB = 500;
    QString CheckpointName;      // empty: automatic choice
    bool EnableUpscaling = false;
    QString UpscaleModelName;    // empty: automatic choice
    // Load found a key it could not read (a locked keyring): Save then never
    // replaces it by an empty one. Not stored.
    bool APIKeyUnreadable = false;
    // Load found the server address with secrets the store could not take:
    // Save keeps them in the INI until the store takes them. Not stored.
    bool ServerSecretsInIni = false;

    RAISettings() { Reset(); }
    void Reset();
    // Reads every field from the section Ini is bound to; asserts Ini. A
    // scrambled key found in the INI moves to the secret store. Without
    // LookUpKey the secret store is not asked for the key (LookUpStoredKey
    // does that later).
    void Load(TIniFileEx* Ini, bool LookUpKey = true);
    // Fills an empty key from the secret store (APIKeyUnreadable when the
    // keyring holds it locked).
    void LookUpStoredKey();
    // Writes every field (the key to the secret store unless StoreKey is
    // false, the server address's secrets unless StorePassword is false:
    // then the store is taken to hold them, unless ServerSecretsInIni);
    // asserts Ini. False when the INI holds secrets of the address because
    // the store could not take them.
    bool Save(TIniFileEx* Ini, bool StoreKey = true, bool StorePassword = true) const;
    // Moves a scrambled key that an earlier version left in Ini's section
    // ("AI.APIKey") to the secret store and blanks it there. The key moved,
    // or empty when there was none or the store kept nothing (a warning is
    // logged, the INI keeps it).
    static QString MoveOldKey(TIniFileEx* Ini);
    // Moves a key that an earlier settings dialog kept in plain text in its
    // own state (Ini's section, "edtAPIKey") to the secret store unless the
    // store has one, and deletes it there. The key, or empty when there was
    // none or the store kept nothing (a warning is logged, the INI keeps it).
    static QString MoveOldDialogKey(TIniFileEx* Ini);
    // A password in "AI.ServerURL" of Ini's section ("user:password@") moves
    // to the secret store under kAIServerPasswordSecretName, the values of
    // its key-holding query parameters ("?api_key=...") under
    // kAIServerQuerySecretName; the INI keeps the address without them
    // (each only once the store holds it). Load does it; the address in
    // memory keeps them (LookUpStoredKey puts them back).
    static void MoveOldServerPassword(TIniFileEx* Ini);
};

extern const char* const kAIKeySecretName;     // "VeloraWallpaper/AI.APIKey"
extern const char* const kAIServerPasswordSecretName;  // "VeloraWallpaper/AI.ServerPassword"
extern const char* const kAIServerQuerySecretName;     // "VeloraWallpaper/AI.ServerQuery": "api_key=...&auth=..." and its address
extern const char* const kAIDefaultServerURL;  // "http://127.0.0.1:8188"
extern const char* const kAIDefaultPrompt;
extern const char* const kAIDefaultNegativePrompt;

// The scrambled form of an API key in older INI files: the UTF-8 bytes, each
// combined with a fixed byte by exclusive or, as two upper-case hex digits.
QString EncodeAPIKey(const QString& Key);
// Empty for an empty text or when one pair is no hex number; an odd last
// character is ignored.
QString DecodeAPIKey(const QString& Stored);

struct TAIMonitorSize {
    int MonW = 0;
    int MonH = 0;
    bool operator==(const TAIMonitorSize&) const = default;
};

// What a monitor shows now: its viewport bitmap (nil when no monitor has
// that ID any more) and the file of the still picture on it (empty while it
// shows no still picture of an item: an animation, a photo pile).
struct TAIViewport {
    TBitmap* Bitmap = nullptr;
    QString StillPath;
};
// The monitor with that ID as it is now.
using TAIViewportResolver = std::function<TAIViewport(const QString& MonitorID)>;

// What the settings page shows of the background pre-processing.
struct TAIBatchProgress {
    bool Running = false;
    int Processed = 0;
    int Total = 0;
    int Skipped = 0;
};

class IVmAIEngine {
public:
    virtual ~IVmAIEngine() = default;
    virtual const RAISettings& Settings() const = 0;
    // Replaces the settings; a change of provider, address or key makes a
    // new provider (the running request is cancelled).
    virtual void SetSettings(const RAISettings& Value) = 0;
    // The settings from and to the "SpecialSettings" section; assert Ini.
    virtual void LoadSettings(TIniFileEx* Ini) = 0;
    virtual void SaveSettings(TIniFileEx* Ini) = 0;
    // The key of Settings() is only asked of the secret store when the AI is
    // enabled or when this is called (by what shows or edits the key).
    virtual void NeedKey() {}
    // Asserts aWallpaper and the resolver. When the picture's aspect ratio
    // differs from MonW x MonH by more than 2 %, the extension is assigned to
    // the resolved bitmap (now or when a generation finishes) and
    // OnReplacement runs.
    virtual void TryExtendWallpaper(const QString& MonitorID, TWallpaper* aWallpaper, int MonW, int MonH,
                                    const TAIViewportResolver& ViewportResolver,
                                    const std::function<void()>& OnReplacement) = 0;
    virtual void StartBatchProcessing(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths) = 0;
    virtual void StopBatchProcessing() = 0;
    // The result cache and the batch, for the settings page; nothing
    // without the AI subsystem.
    virtual double CacheSizeMB() { return 0; }
    virtual void ClearCache() {}
    // With a trailing "/"; empty without a cache.
    virtual QString CacheFolder() const { return {}; }
    virtual TAIBatchProgress BatchProgress() const { return {}; }

    // Fired after the settings changed; the monitor list binds it.
    std::function<void()> OnSettingsChanged;
};

// The engine while the AI subsystem is not installed: AI fill off, on
// demand; every operation does nothing (the INI section and the stored key
// are left as they are).
class TVmAIEngineDisabled : public IVmAIEngine {
public:
    const RAISettings& Settings() const override { return FSettings; }
    void SetSettings(const RAISettings&) override {}
    void LoadSettings(TIniFileEx* Ini) override;
    void SaveSettings(TIniFileEx* Ini) override;
    void TryExtendWallpaper(const QString& MonitorID, TWallpaper* aWallpaper, int MonW, int MonH,
                            const TAIViewportResolver& ViewportResolver,
                            const std::function<void()>& OnReplacement) override;
    void StartBatchProcessing(const QList<TAIMonitorSize>&, const QStringList&) override {}
    void StopBatchProcessing() override {}

private:
    RAISettings FSettings;
};

using TAIEngineFactory = std::function<std::unique_ptr<IVmAIEngine>()>;
// nullptr restores the disabled engine.
void SetAIEngineFactory(TAIEngineFactory Factory);
std::unique_ptr<IVmAIEngine> CreateAIEngine();
