#pragma once
// The suite's secret store: API keys, passwords and tokens that must not sit
// in an INI file. Every program's secrets go through Secrets(); names are
// plain texts chosen by the caller ("VeloraWallpaper/AI.APIKey").
//
// The desktop implementation keeps a secret in the desktop's keyring (the
// freedesktop Secret Service through libsecret) when the keyring takes it,
// else in "secrets/secrets.json" beside the registry store
// ($XDG_CONFIG_HOME/velora/): a 0700 folder, the file (and its temporary
// file) 0600 from creation, written by rename under a flock. Look-ups try the
// keyring, then the file. The keyring is never asked to unlock (no prompt),
// and every keyring call is bounded by a few seconds, so a locked or hung
// keyring never holds up its caller. The session bus is the one of
// DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus; without one only the file
// serves.
//
// Safe to call from any thread; calls are synchronous. Values are never
// logged and never appear in error texts.
//
//   if (Secrets().Store(name, key) == TSecretPlace::None) ...   // not kept
//   TSecretLookup got = Secrets().Lookup(name);
//   if (got.State == TSecretState::Unreadable) ...              // keyring locked

#include <QString>

enum class TSecretState {
    Found,       // Value holds the secret
    Missing,     // no store holds it
    Unreadable,  // the keyring holds it but is locked (or did not answer), the file has none
};

struct TSecretLookup {
    TSecretState State = TSecretState::Missing;
    QString Value;
};

enum class TSecretPlace { None, Keyring, File };

class ISecretService {
public:
    virtual ~ISecretService() = default;
    virtual TSecretLookup Lookup(const QString& name) = 0;
    // Keeps value under name, replacing an older one. Where it went, None
    // when nothing could keep it. A value kept in the keyring is removed
    // from the file; one kept in the file is removed from the keyring where
    // the keyring allows it.
    virtual TSecretPlace Store(const QString& name, const QString& value) = 0;
    // Removes name from every store that allows it. False when a copy stays
    // (a locked keyring, an unwritable file).
    virtual bool Remove(const QString& name) = 0;
};

// The active service. Never null: falls back to the desktop implementation.
ISecretService& Secrets();
// Installs a service (not owned); nullptr restores the desktop implementation.
void SetSecretService(ISecretService* service);

// Full path of the fallback file (its folder is made on the first store).
QString SecretFilePath();
// Time limit of each keyring exchange in milliseconds (default 4000).
void SetKeyringTimeoutMs(int ms);
