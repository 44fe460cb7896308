#include "QuillCore/ShownUrl.h"

#include "QuillCore/SecretText.h"

QString ShownUrl(const QString& Url)
{
    // The mask last: it hides what a text that libcurl does not read as an
    // address holds ("*****@host").
    return MaskUrlPasswords(UrlWithoutUserPart(SplitUrlSecrets(Url).Url));
}
