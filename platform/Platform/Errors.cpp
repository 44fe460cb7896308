#include "Platform/Errors.h"

QString EAssertionFailed::FullMessage() const
{
    return QStringLiteral("%1 (%2, line %3)").arg(Message(), FFile).arg(FLine);
}
