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

#include <QHash>
#include <QPair>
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

// A secret (a token) kept under Name for the origin (scheme, host, port)
// of Url; false when the store could not take it or libcurl does not read
// Url.
bool StoreSecretForOrigin(const QString& Name, const QString& Url, const QString& Value);
// The secret kept under Name when it was given for the origin of Url,
// empty otherwise. A bare value an earlier version stored is taken as
// given for the origin of OldUrl and kept so from then on.
QString LookUpSecretForOrigin(const QString& Name, const QString& Url, const QString& OldUrl);

// The secrets of the many addresses a file holds (a project's pages, a
// list of addresses), kept under one name in the store, each with the
// address it was given for as the file keeps it: the address without
// them, so a secret goes back only into that address (scheme, user, host,
// port, path, the other parameters). Addresses that differ only in a
// secret stay apart: the book keeps them in the order they were taken,
// and gives each one's back in that order. A file handed to someone else
// holds no secret; where the store lacks the entry the addresses keep
// their empty parameters. Not thread-safe; synchronous like the store.
//
//   TUrlSecretBook book(name);
//   for (url : urls) kept << book.Take(url);
//   if (!book.Save()) kept = urls;                 // the store took nothing
//   ...
//   book.Load();
//   for (url : readUrls) urls << book.Give(url);   // in the order taken
class TUrlSecretBook {
public:
    explicit TUrlSecretBook(QString Name);
    // For files that share the name (copies of a project): each file's
    // addresses are kept apart, by its path.
    TUrlSecretBook(QString Name, const QString& File);
    // Url without its secrets (SplitUrlSecrets), which the book takes for
    // the next Save; Url as it is when it holds none.
    QString Take(const QString& Url);
    // Keeps what Take gathered since the last Save in the store, in place
    // of what it held (the entry is removed when Take found nothing), or,
    // with KeepEarlier, in place of what the store held for this file
    // only, beside the lists of the other files of the name that still
    // exist. False when the store could not take it: the addresses must be
    // kept with their secrets.
    bool Save(bool KeepEarlier = false);
    // Reads what the store keeps under the book's name for the file (for a
    // file copied elsewhere, what the others keep).
    void Load();
    // Url with the secrets kept for it put back, the first Url given the
    // first ones taken with that text, and so on; as it is without any.
    QString Give(const QString& Url) const;

private:
    struct TKeptList {
        QList<QPair<QString, QString>> Values;   // password, parameters; in the order taken
        bool Repeats = false;                    // an earlier version's: one value for every address of the text
    };
    void Keep(const QList<QPair<QString, QPair<QString, QString>>>& List, bool Repeats);

    QString FName;
    QString FFile;
    QList<QPair<QString, QPair<QString, QString>>> FTaken;   // address without them -> password, parameters
    QHash<QString, TKeptList> FKept;
    mutable QHash<QString, qsizetype> FGiven;   // how many of each text Give put back
};
