#pragma once
// Text and number helpers used across the suite. Positions are 1-based
// character positions in UTF-16 text; 0 means "not found".

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// Characters, positions and pieces
bool CharIsDigit(QChar Ch);
bool CharInArray(QChar Ch, std::initializer_list<QChar> Chars);
QString FirstChar(const QString& S);
QString LastChar(const QString& S);
bool FirstCharIs(const QString& S, QChar Ch);
bool LastCharIs(const QString& S, QChar Ch);
int CountChar(QChar Ch, const QString& S);          // stops at a #0 character
int LastPos(QChar Ch, const QString& S);
int PosInsensitive(const QString& SubStr, const QString& S);
QString CopyFromTo(const QString& S, int From, int To);
QString CopyFrom(const QString& S, const QString& Marker, int Count, int Offset, bool IncludeMarker);
QString CopyTo(const QString& S, int From, QChar Marker, int Offset, bool CopyAllIfMissing, bool IncludeMarker);
QString CopyBetween(const QString& S, const QString& StartMarker, const QString& EndMarker, bool IncludeMarkers);
QString CopyBetweenFirstAndLast(const QString& S, QChar Ch);
QString RemoveLastChar(const QString& S);
QString RemoveFirstCharIf(const QString& S, QChar Ch);
QString EnsureNullTerminated(const QString& S);

// Replacing
void ReplaceCharInPlace(QString& S, QChar Find, QChar Replace);
QString ReplaceChar(const QString& S, QChar Find, QChar Replace);
QString ReplaceString(const QString& S, const QString& Old, const QString& New);   // case-insensitive
QString ReplaceWideChars(const QString& S, QChar Ch);
QString RemoveControlChars(const QString& S);
QString ReplaceLineBreaks(const QString& S, const QString& With);
QString RemoveTrailingLineBreak(const QString& S);
QString ReplaceLoneCR(const QString& S, const QString& With);
QString ReplaceLoneLF(const QString& S, const QString& With);
QString EncodeCRLFMarker(const QString& S);
QString DecodeCRLFMarker(const QString& S);

// Numbers as text
QString Int64ToStr(qint64 Value);
QString Real2Str(long double Value, quint8 Decimals, bool StripZeros = true);
QString FormatBytes(qint64 Size, quint8 Decimals = 1);
// FormatBytes with the caller's number format; Huge, when given, stands for
// sizes of a terabyte and more.
QString FormatBytesWith(qint64 Size, const std::function<QString(double)>& Number, const QString& Huge = QString());
QString BoolToYesNo(bool B);
QString PadLeftZeros(const QString& S, int Width);
// Splits S into its head and its trailing run of digits.
void SplitTrailingNumber(const QString& S, QString& Head, QString& Digits);
// Digits + 1 as text, keeping the width of the run (raises EConvertError on non-digits).
QString IncrementNumberText(const QString& Digits);
QString IncrementStringNo(const QString& S);
QString GenerateUniqueString(int Len = 32);
QStringList CreateDemoStringList();
