#pragma once
// Scalora's own forms of the older helpers: where a routine behaves like the
// downloaders' helpers it forwards to them (namespace Brix); the ones here
// round, beep, count bytes and caption boxes the resizer's way. Main thread.

#include "QuillCore/ShownText.h"

#include <QString>

namespace Scalora {

// Rounds up when the fraction is 0.51 or more; a negative value is truncated.
int RoundEx(double X);
// Value * 100 / Total; asserts "Percent error. 0 divider." for a zero Total.
double Percent(double Value, double Total);
// Shortest text of Value with "."; cut (never rounded) Decimals digits after
// the point; a text without a point stays whole. Asserts "Float number is NAN!".
QString Real2Str(int Decimals, double Value);
// "0 Bytes", "N bytes", then KB, MB, GB and TB.
QString FormatBytes(int Decimals, qint64 Size);
// One beep of 800 Hz for 100 ms.
void BeepTone();

// Size in bytes. A missing file: an information box, then Exception
// "GetFileSize - File does not exist!"; a file that cannot be opened: an
// error box and 0.
qint64 GetFileSize(const QString& FileName);

// The program file's name without extension (box captions).
QString ProgramName();
// "CRLF" markers become line breaks.
QString ConvertCrlf(const QString& Text);
// Boxes: the text through the door of QuillCore/ShownText.h.
void MessageInfo(const TShownText& Text, const QString& Title = QString());
void MessageWarning(const TShownText& Text);
void MessageError(const TShownText& Text);

// The folder dialog "Select Directory" through the dialog service, starting
// at Folder; on OK Folder takes the choice with a trailing "/".
bool SelectFolder(QString& Folder);

// The folder with a trailing "/"; empty stays empty.
QString EnsureTrailingDelimiter(const QString& Path);
// The folder exists and its path does not end in a space.
bool DirectoryExistsStrict(const QString& Path);
// 0 when it existed, 1 when created, -1 on failure.
int ForceDirectories(const QString& Path);
// File name without folder and extension.
QString ExtractOnlyName(const QString& Path);

}  // namespace Scalora
