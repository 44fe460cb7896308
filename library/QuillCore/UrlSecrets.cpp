#include "QuillCore/UrlSecrets.h"

#include "Platform/Secrets.h"
#include "QuillCore/SecretText.h"

RStoredUrl StoreUrlSecrets(const QString& Url, const RUrlSecretNames& Names)
{
    const RUrlSecrets split = SplitUrlSecrets(Url);
    RStoredUrl out;
    if (!split.Password.isEmpty())
        out.PasswordStored = Secrets().Store(Names.Password, split.Password) != TSecretPlace::None;
    else if (!UrlHasUser(Url))
        Secrets().Remove(Names.Password);
    if (!split.Query.isEmpty())
        out.QueryStored = Secrets().Store(Names.Query, split.Query) != TSecretPlace::None;
    else if (!UrlLacksQuerySecrets(Url))
        Secrets().Remove(Names.Query);
    out.Url = JoinUrlSecrets(split.Url, out.PasswordStored ? QString() : split.Password,
                             out.QueryStored ? QString() : split.Query);
    return out;
}

QString LookUpUrlSecrets(const QString& Url, const RUrlSecretNames& Names)
{
    QString url = Url;
    if (UrlHasUser(url) && SplitUrlPassword(url).Password.isEmpty()) {
        const TSecretLookup got = Secrets().Lookup(Names.Password);
        if (got.State == TSecretState::Found)
            url = JoinUrlPassword(url, got.Value);
    }
    if (UrlLacksQuerySecrets(url)) {
        const TSecretLookup got = Secrets().Lookup(Names.Query);
        if (got.State == TSecretState::Found)
            url = JoinUrlSecrets(url, QString(), got.Value);
    }
    return url;
}
