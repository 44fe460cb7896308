#pragma once
// Character-shift encoder: keeps a stored value from being plain text. It is
// an obfuscation, not encryption.

#include <QString>

QString EncodeShiftChars(const QString& S);
QString DecodeShiftChars(const QString& S);
