#pragma once
// The download of a new online item without the item, for the add-URLs
// dialog's URL checker: the same target name, picture check and temporary
// file as an online item's download (VmWallpaperBase.cpp). Any thread.

#include <QString>
#include <atomic>
#include <memory>

// Downloads URL into Folder under a new name; false, with no file left
// behind, when it fails. Cancel (when set) aborts it at once.
// FromPublicAnswer: URL was named by a page a public address served.
bool DownloadOnlineImage(const QString& URL, const QString& Folder, const std::shared_ptr<std::atomic<bool>>& Cancel,
                         bool FromPublicAnswer = false);
