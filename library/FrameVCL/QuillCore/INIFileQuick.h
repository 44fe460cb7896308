#pragma once
// One value of the program's INI file, in the section named after the
// application. Each call opens and closes the file.

#include <QString>

void QuickWriteString(const QString& Ident, const QString& Value);
QString QuickReadString(const QString& Ident, const QString& Default = QString());
void QuickWriteBool(const QString& Ident, bool Value);
bool QuickReadBool(const QString& Ident, bool Default = false);
