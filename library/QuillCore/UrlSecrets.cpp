#include "QuillCore/UrlSecrets.h"

#include "Platform/Secrets.h"
#include "Platform/UrlParts.h"
#include "QuillCore/SecretText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <optional>
#include <utility>
#include <QUrl>

namespace {

// Whom an address's secrets are for: "http://host:8188" (the scheme, the
// host as judged, the port), with the user for its password
// ("http://alice@host:8188"); empty when libcurl does not read Url.
struct TOwners {
    QString Password;   // empty also without a user part
    QString Query;
};

TOwners OwnersOf(const QString& Url)
{
    const std::optional<RUrlParts> p = ReadUrlParts(Url);
    if (!p)
        return {};
    const QString zone = p->Zone.isEmpty() ? QString() : QLatin1Char('%') + p->Zone;
    const QString host =
        p->Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + p->Host + zone + QLatin1Char(']') : p->Host;
    const QString authority = host + QLatin1Char(':') + QString::number(p->Port);
    const QString scheme = p->Scheme + QStringLiteral("://");
    return {p->User ? scheme + *p->User + QLatin1Char('@') + authority : QString(), scheme + authority};
}

// A stored secret with the address it was given for: {"for": ..., "value": ...}.
// An earlier version stored the bare value (a password decoded, a query
// as written) and no address.
struct TKept {
    bool Found = false;
    bool Old = false;
    QString For;
    QString Value;
};

// The text the store keeps under Name; none when it keeps nothing (or
// cannot be read).
std::optional<QString> StoredText(const QString& Name)
{
    const TSecretLookup got = Secrets().Lookup(Name);
    if (got.State != TSecretState::Found)
        return std::nullopt;
    return got.Value;
}

// Keeps O under Name; false when the store could not take it.
bool StoreJson(const QString& Name, const QJsonObject& O)
{
    return Secrets().Store(Name, QString::fromUtf8(QJsonDocument(O).toJson(QJsonDocument::Compact)))
           != TSecretPlace::None;
}

TKept ReadKept(const QString& Name)
{
    TKept k;
    const std::optional<QString> stored = StoredText(Name);
    if (!stored)
        return k;
    k.Found = true;
    const QJsonObject o = QJsonDocument::fromJson(stored->toUtf8()).object();
    if (o.size() == 2 && o.value(QStringLiteral("for")).isString() && o.value(QStringLiteral("value")).isString()) {
        k.For = o.value(QStringLiteral("for")).toString();
        k.Value = o.value(QStringLiteral("value")).toString();
    } else {
        k.Old = true;
        k.Value = *stored;
    }
    return k;
}

bool StoreKept(const QString& Name, const QString& For, const QString& Value)
{
    return StoreJson(Name, {{QStringLiteral("for"), For}, {QStringLiteral("value"), Value}});
}

// The secret kept under Name when it was given for For. A bare value of
// an earlier version belongs to OldFor (the address the settings hold with
// it) and is kept for it from now on; OldIsDecoded: a password, decoded.
QString KeptFor(const QString& Name, const QString& For, const QString& OldFor, bool OldIsDecoded)
{
    const TKept k = ReadKept(Name);
    if (!k.Found || For.isEmpty())
        return {};
    if (!k.Old)
        return k.For == For ? k.Value : QString();
    if (OldFor.isEmpty())
        return {};
    const QString value = OldIsDecoded ? QString::fromLatin1(QUrl::toPercentEncoding(k.Value)) : k.Value;
    StoreKept(Name, OldFor, value);
    return OldFor == For ? value : QString();
}

} // namespace

RStoredUrl StoreUrlSecrets(const QString& Url, const RUrlSecretNames& Names)
{
    RUrlSecrets split = SplitUrlSecrets(Url);
    // "user@host" whose password the store keeps is what an earlier version
    // kept of "user:password@host": the user stays, as "user:@host".
    if (!split.Password.isEmpty() && UrlLacksUserSecret(Url)) {
        const TKept k = ReadKept(Names.Password);
        if (k.Found && (k.Old || k.For == OwnersOf(Url).Password)) {
            const QString kept = UrlWithUser(split.Url, split.Password);
            if (kept != split.Url) {
                split.Url = kept;
                split.Password.clear();
            }
        }
    }
    // The owner of a user part taken whole is the address's "@host".
    const TOwners owners = split.IsEmpty() ? TOwners() : OwnersOf(split.Url);
    RStoredUrl out;
    if (!split.Password.isEmpty()) {
        out.PasswordStored = StoreKept(Names.Password, owners.Password, split.Password);
    } else if (!UrlLacksUserSecret(Url)) {
        Secrets().Remove(Names.Password);
    } else {
        // Named without its secret: kept only for this user of this host
        // (or as an earlier version's bare value).
        const TKept k = ReadKept(Names.Password);
        if (k.Found && !k.Old && k.For != OwnersOf(Url).Password)
            Secrets().Remove(Names.Password);
    }
    if (!split.Query.isEmpty())
        out.QueryStored = StoreKept(Names.Query, owners.Query, split.Query);
    else if (!UrlLacksQuerySecrets(Url))
        Secrets().Remove(Names.Query);
    out.Url = JoinUrlSecrets(split.Url, out.PasswordStored ? QString() : split.Password,
                             out.QueryStored ? QString() : split.Query);
    return out;
}

QString LookUpUrlSecrets(const QString& Url, const RUrlSecretNames& Names)
{
    const bool lacksPassword = UrlLacksUserSecret(Url);
    const bool lacksQuery = UrlLacksQuerySecrets(Url);
    if (!lacksPassword && !lacksQuery)
        return Url;
    const TOwners owners = OwnersOf(Url);
    const QString password = lacksPassword ? KeptFor(Names.Password, owners.Password, owners.Password, true) : QString();
    const QString query = lacksQuery ? KeptFor(Names.Query, owners.Query, owners.Query, false) : QString();
    return JoinUrlSecrets(Url, password, query);
}

bool StoreSecretForOrigin(const QString& Name, const QString& Url, const QString& Value)
{
    const QString origin = OwnersOf(Url).Query;
    return !origin.isEmpty() && StoreKept(Name, origin, Value);
}

QString LookUpSecretForOrigin(const QString& Name, const QString& Url, const QString& OldUrl)
{
    return KeptFor(Name, OwnersOf(Url).Query, OwnersOf(OldUrl).Query, false);
}

TUrlSecretBook::TUrlSecretBook(QString Name) : FName(std::move(Name)) {}

TUrlSecretBook::TUrlSecretBook(QString Name, const QString& File)
    : FName(std::move(Name)), FFile(File.isEmpty() ? QString() : QFileInfo(File).absoluteFilePath())
{
}

QString TUrlSecretBook::Take(const QString& Url)
{
    const RUrlSecrets split = SplitUrlSecrets(Url);
    // An address that lacks a secret is noted too: it stands in its place
    // among those of the same text.
    if (split.IsEmpty() && !UrlLacksQuerySecrets(Url) && !UrlLacksUserSecret(Url))
        return Url;
    FTaken.append({split.Url, {split.Password, split.Query}});
    return split.Url;
}

namespace {

using TBookList = QList<QPair<QString, QPair<QString, QString>>>;

QJsonArray BookJson(const TBookList& List)
{
    QJsonArray out;
    for (const auto& [url, secrets] : List)
        out.append(QJsonArray{url, secrets.first, secrets.second});
    return out;
}

TBookList BookList(const QJsonArray& Json)
{
    TBookList out;
    for (const QJsonValue v : Json) {
        const QJsonArray e = v.toArray();
        if (e.size() == 3 && e[0].isString() && e[1].isString() && e[2].isString())
            out.append({e[0].toString(), {e[1].toString(), e[2].toString()}});
    }
    return out;
}

bool HoldsSecrets(const TBookList& List)
{
    return std::any_of(List.cbegin(), List.cend(),
                       [](const auto& e) { return !e.second.first.isEmpty() || !e.second.second.isEmpty(); });
}

// What the store keeps under Name: the lists of the files that share it,
// by file ("" for a caller without one). An earlier version kept one list
// of distinct addresses; it comes back under Old.
struct TBookEntry {
    QMap<QString, TBookList> Files;
    TBookList Old;
};

TBookEntry ReadBook(const QString& Name)
{
    TBookEntry out;
    const std::optional<QString> stored = StoredText(Name);
    if (!stored)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    if (doc.isArray()) {
        out.Old = BookList(doc.array());
        return out;
    }
    const QJsonObject files = doc.object().value(QStringLiteral("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        out.Files.insert(it.key(), BookList(it.value().toArray()));
    out.Old = BookList(doc.object().value(QStringLiteral("old")).toArray());
    return out;
}

} // namespace

bool TUrlSecretBook::Save(bool KeepEarlier)
{
    TBookEntry entry;
    if (KeepEarlier) {
        entry = ReadBook(FName);
        // The lists of copies that are gone go with them.
        for (auto it = entry.Files.begin(); it != entry.Files.end();)
            it = !it.key().isEmpty() && !QFileInfo::exists(it.key()) ? entry.Files.erase(it) : std::next(it);
    }
    entry.Files.insert(FFile, FTaken);
    bool any = HoldsSecrets(entry.Old);
    QJsonObject files;
    for (auto it = entry.Files.cbegin(); it != entry.Files.cend(); ++it)
        if (HoldsSecrets(it.value())) {
            files.insert(it.key(), BookJson(it.value()));
            any = true;
        }
    const TBookList taken = std::exchange(FTaken, {});
    if (!any) {
        Secrets().Remove(FName);
        Keep(taken, false);
        return true;
    }
    QJsonObject o{{QStringLiteral("files"), files}};
    if (!entry.Old.isEmpty())
        o.insert(QStringLiteral("old"), BookJson(entry.Old));
    const bool stored = StoreJson(FName, o);
    if (stored)
        Keep(taken, false);
    return stored;
}

void TUrlSecretBook::Load()
{
    const TBookEntry entry = ReadBook(FName);
    const auto mine = entry.Files.constFind(FFile);
    if (mine != entry.Files.cend()) {
        Keep(*mine, false);
        return;
    }
    // A file copied elsewhere: what the other files keep, the first one's
    // for an address.
    FKept.clear();
    FGiven.clear();
    for (const TBookList& list : entry.Files) {
        QHash<QString, TKeptList> kept;
        for (const auto& [url, secrets] : list)
            if (!FKept.contains(url))
                kept[url].Values.append(secrets);
        FKept.insert(kept);
    }
    // An earlier version's value went to every address of its text.
    for (const auto& [url, secrets] : entry.Old)
        if (!FKept.contains(url))
            FKept.insert(url, {{secrets}, true});
}

void TUrlSecretBook::Keep(const TBookList& List, bool Repeats)
{
    FKept.clear();
    FGiven.clear();
    for (const auto& [url, secrets] : List) {
        TKeptList& k = FKept[url];
        k.Values.append(secrets);
        k.Repeats = Repeats;
    }
}

QString TUrlSecretBook::Give(const QString& Url) const
{
    const auto it = FKept.constFind(Url);
    if (it == FKept.cend())
        return Url;
    const qsizetype n = FGiven[Url]++;
    const QList<QPair<QString, QString>>& values = it.value().Values;
    if (n >= values.size() && !(it.value().Repeats && !values.isEmpty()))
        return Url;
    const QPair<QString, QString>& v = values[std::min(n, values.size() - 1)];
    return JoinUrlSecrets(Url, v.first, v.second);
}
