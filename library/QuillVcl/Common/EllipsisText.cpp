/*
 * Shortens text longer than MaxLen by keeping its two ends joined by "..".
 */
#include "QuillVcl/Common/EllipsisText.h"

#include <algorithm>

QString ShortenStringMiddle(const QString& S, int MaxLen)
{
    if (S.length() <= MaxLen) return S;
    const int a = MaxLen / 2 - 2;
    return S.left(std::max(0, a)) + QStringLiteral("..") + S.right(std::max(0, a + 1));
}
