#pragma once
// Site addresses for the crawler: links resolved against the page that
// holds them, local paths of saved files kept inside the output folder, and
// the writing of downloaded files.

#include "cInetDownload.h"

#include <QString>

namespace Brix {

// Link resolved against BaseUrl as a browser does ("." and ".." resolved,
// the fragment dropped); "//h/x" gets "http:". An empty BaseUrl only cleans
// an absolute Link. Empty when the result is no http or https address.
QString ResolveLink(const QString& Link, const QString& BaseUrl);

// Folder (ending in "/") + Name, when it lies inside OutputFolder once
// cleaned; empty otherwise.
QString PathInside(const QString& OutputFolder, const QString& Folder, const QString& Name);

// Writes Data to a temporary file beside FileName and renames it over
// FileName, so a reader never sees half a file. No flush to the disk: these
// are downloads that can be fetched again. False with Error on failure.
bool WriteFileReplacing(const QString& FileName, const QByteArray& Data, QString& Error);

}  // namespace Brix
