#pragma once
// The picture categories: names of folders under the category folder into
// which the user moves or copies pictures. The list is edited in the
// settings dialog and kept in "Categories.txt" in the internal folder, one
// name per line. Main thread only.

#include <QString>
#include <QStringList>
#include <functional>

inline const char* const CategoriesFileName = "Categories.txt";

// The first line that cannot be a folder name (a character of the portable
// invalid set, or only dots); a null string when every line can.
QString FirstInvalidCategory(const QStringList& Lines);
// The error text for that line.
QString InvalidCategoryMessage(const QString& Line);
// Every control or invalid character replaced by "_", empty lines removed.
QStringList CleanCategories(const QStringList& Lines);
// Writes the lines (temporary file + rename); raises on a write failure.
void SaveCategories(const QString& FileName, const QStringList& Lines);
// The non-empty lines of the file; empty when it does not exist.
QStringList LoadCategories(const QString& FileName);

class QMenu;
class QObject;

// Fills Menu ("Move to folder") with one entry per category, in order, each
// calling OnClick with its entry. Nothing is added, and a warning is
// logged, when Folder is empty, MAXDIRPATH characters or longer, has the
// PathProblem the path editor found (empty: none) or cannot be created.
// True when the entries were added.
bool BuildCategoriesMenu(QMenu* Menu, const QString& Folder, const QString& PathProblem, const QStringList& Categories,
                         const std::function<void(QObject* Sender)>& OnClick);
// Removes every entry of Menu.
void ClearCategoriesMenu(QMenu* Menu);
// The folder of a category entry: Folder + Caption without "&" + "/".
QString CategoryTargetFolder(const QString& Folder, const QString& Caption);
