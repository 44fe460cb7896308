#include "Platform/Errors.h"

QString EAssertionFailed::FullMessage() const
{
    // The unit's name only: a user's log carries no build machine's paths.
    const QString unit = FFile.mid(FFile.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("%1 (%2, line %3)").arg(Message(), unit).arg(FLine);
}
