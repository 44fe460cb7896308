#pragma once
// The secrets an address holds, kept in the suite's secret store
// (Platform/Secrets.h) under two names the caller chooses: the password of
// its user part and the values of its key-holding query parameters
// (SplitUrlSecrets), each with the address it was given for (scheme, user,
// host and port). Settings files keep the address without them; the
// caller puts them back before the address is used, and a secret goes
// back only into an address for the same scheme, user, host and port. A
// bare value an earlier version stored goes to the address the settings
// hold (the one it was saved with) and is kept for that address from then
// on. Any thread; synchronous (a keyring call can take seconds). Values
// are never logged.
//
//   const RStoredUrl kept = StoreUrlSecrets(url, names);
//   ini.Write("BaseUrl", kept.Url);                 // without what the store took
//   url = LookUpUrlSecrets(ini.Read("BaseUrl"), names);

#include <QString>

struct RUrlSecretNames {
    QString Password;   // "VeloraWallpaper/AI.ServerPassword"
    QString Query;      // "VeloraWallpaper/AI.ServerQuery"
};

struct RStoredUrl {
    QString Url;                 // without the secrets the store took
    bool PasswordStored = true;  // false: the store could not take it, Url holds it
    bool QueryStored = true;
    bool AllStored() const { return PasswordStored && QueryStored; }
};

// Stores the secrets of Url; a secret leaves the address only once the
// store holds it. A part Url has no secret in is removed from the store
// (the user took it out) unless Url names it without a value.
RStoredUrl StoreUrlSecrets(const QString& Url, const RUrlSecretNames& Names);
// Url with what the store holds for its address put back where Url lacks
// it (a user without a password, a key-holding parameter without a value).
QString LookUpUrlSecrets(const QString& Url, const RUrlSecretNames& Names);
