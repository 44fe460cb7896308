#pragma once
// The message of the suite exception f raises, or "<no exception>".

#include "Platform/Errors.h"
#include <QString>

template <class F>
QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}
