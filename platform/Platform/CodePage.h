#pragma once
// The 8-bit "system code page" of the suite is fixed to Windows-1252 so that
// stored 8-bit strings stay byte-compatible on every machine.

#include <QByteArray>
#include <QString>

// Characters outside Windows-1252 become '?', as the system converter does.
QByteArray ToAnsi(const QString& s);
QString FromAnsi(const QByteArray& a);
QString FromAnsi(const char* data, qsizetype len);
// True when every character of s has a Windows-1252 byte.
bool IsAnsiRepresentable(const QString& s);
