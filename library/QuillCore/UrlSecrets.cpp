#include "QuillCore/UrlSecrets.h"

#include "Platform/Secrets.h"
#include "Platform/UrlParts.h"
#include "QuillCore/SecretText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

TKept ReadKept(const QString& Name)
{
    TKept k;
    const TSecretLookup got = Secrets().Lookup(Name);
    if (got.State != TSecretState::Found)
        return k;
    k.Found = true;
    const QJsonObject o = QJsonDocument::fromJson(got.Value.toUtf8()).object();
    if (o.size() == 2 && o.value(QStringLiteral("for")).isString() && o.value(QStringLiteral("value")).isString()) {
        k.For = o.value(QStringLiteral("for")).toString();
        k.Value = o.value(QStringLiteral("value")).toString();
    } else {
        k.Old = true;
        k.Value = got.Value;
    }
    return k;
}

bool StoreKept(const QString& Name, const QString& For, const QString& Value)
{
    const QJsonObject o{{QStringLiteral("for"), For}, {QStringLiteral("value"), Value}};
    return Secrets().Store(Name, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)))
           != TSecretPlace::None;
}

// The secret kept under Name when it was given for For. A value of an
// earlier version goes to the address the settings hold with it (the one it
// was saved with) and is kept for that address from now on.
QString KeptFor(const QString& Name, const QString& For, bool OldIsDecoded)
{
    const TKept k = ReadKept(Name);
    if (!k.Found || For.isEmpty())
        return {};
    if (!k.Old)
        return k.For == For ? k.Value : QString();
    const QString value = OldIsDecoded ? QString::fromLatin1(QUrl::toPercentEncoding(k.Value)) : k.Value;
    StoreKept(Name, For, value);
    return value;
}

} // namespace

RStoredUrl StoreUrlSecrets(const QString& Url, const RUrlSecretNames& Names)
{
    const RUrlSecrets split = SplitUrlSecrets(Url);
    const TOwners owners = split.IsEmpty() ? TOwners() : OwnersOf(Url);
    RStoredUrl out;
    if (!split.Password.isEmpty())
        out.PasswordStored = StoreKept(Names.Password, owners.Password, split.Password);
    else if (!UrlHasUser(Url))
        Secrets().Remove(Names.Password);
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
    const bool lacksPassword = UrlHasUser(Url) && SplitUrlSecrets(Url).Password.isEmpty();
    const bool lacksQuery = UrlLacksQuerySecrets(Url);
    if (!lacksPassword && !lacksQuery)
        return Url;
    const TOwners owners = OwnersOf(Url);
    const QString password = lacksPassword ? KeptFor(Names.Password, owners.Password, true) : QString();
    const QString query = lacksQuery ? KeptFor(Names.Query, owners.Query, false) : QString();
    return JoinUrlSecrets(Url, password, query);
}

bool StoreSecretForOrigin(const QString& Name, const QString& Url, const QString& Value)
{
    const QString origin = OwnersOf(Url).Query;
    return !origin.isEmpty() && StoreKept(Name, origin, Value);
}

QString LookUpSecretForOrigin(const QString& Name, const QString& Url, const QString& OldUrl)
{
    const QString origin = OwnersOf(Url).Query;
    const TKept k = ReadKept(Name);
    if (!k.Found || origin.isEmpty())
        return {};
    if (!k.Old)
        return k.For == origin ? k.Value : QString();
    const QString oldOrigin = OwnersOf(OldUrl).Query;
    if (oldOrigin.isEmpty() || !StoreKept(Name, oldOrigin, k.Value))
        return {};
    return oldOrigin == origin ? k.Value : QString();
}

TUrlSecretBook::TUrlSecretBook(QString Name) : FName(std::move(Name)) {}

QString TUrlSecretBook::Take(const QString& Url)
{
    const RUrlSecrets split = SplitUrlSecrets(Url);
    if (split.IsEmpty())
        return Url;
    FTaken.insert(split.Url, {split.Password, split.Query});
    return split.Url;
}

bool TUrlSecretBook::Save(bool KeepEarlier)
{
    if (KeepEarlier) {
        if (FTaken.isEmpty())
            return true;   // no store call for a file without secrets
        Load();
        for (auto it = FKept.cbegin(); it != FKept.cend(); ++it)
            if (!FTaken.contains(it.key()))
                FTaken.insert(it.key(), it.value());
    }
    if (FTaken.isEmpty()) {
        Secrets().Remove(FName);
        FKept.clear();
        return true;
    }
    QJsonArray list;
    for (auto it = FTaken.cbegin(); it != FTaken.cend(); ++it)
        list.append(QJsonArray{it.key(), it.value().first, it.value().second});
    const bool stored =
        Secrets().Store(FName, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))) != TSecretPlace::None;
    if (stored)
        FKept = FTaken;
    FTaken.clear();
    return stored;
}

void TUrlSecretBook::Load()
{
    FKept.clear();
    const TSecretLookup got = Secrets().Lookup(FName);
    if (got.State != TSecretState::Found)
        return;
    for (const QJsonValue v : QJsonDocument::fromJson(got.Value.toUtf8()).array()) {
        const QJsonArray e = v.toArray();
        if (e.size() == 3 && e[0].isString() && e[1].isString() && e[2].isString())
            FKept.insert(e[0].toString(), {e[1].toString(), e[2].toString()});
    }
}

QString TUrlSecretBook::Give(const QString& Url) const
{
    const auto it = FKept.constFind(Url);
    return it == FKept.cend() ? Url : JoinUrlSecrets(Url, it.value().first, it.value().second);
}
