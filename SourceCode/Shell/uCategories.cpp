/*
 * Checks, cleans, stores and turns into a menu the list of category folder names. The settings
 * dialog can refuse a list with FirstInvalidCategory and InvalidCategoryMessage, or repair it with
 * CleanCategories. SaveCategories writes the list, and LoadCategories reads it back.
 * BuildCategoriesMenu checks and creates the category folder before adding one submenu per name.
 * CategoryTargetFolder turns a clicked entry's caption back into a folder path.
 */
#include "uCategories.h"

#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Printable characters a folder name cannot hold (the portable set);
// control characters are replaced, not refused.
bool IsRefusedChar(QChar c)
{
    // The same nine characters that InvalidCategoryMessage lists.
    const char16_t u = c.unicode();
    return u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>' || u == u'?'
           || u == u'\\' || u == u'|';
}

bool OnlyDots(const QString& s)
{
    const QString t = s.trimmed();
    // Example: " .. " trims to "..", whose dot count equals its length, so it is refused; ".a" and
    // an all-blank line are not.
    return !t.isEmpty() && t.count(QLatin1Char('.')) == t.size();
}

}  // namespace

QString FirstInvalidCategory(const QStringList& Lines)
{
    for (const QString& line : Lines) {
        // Empty lines are skipped rather than reported, as CleanCategories and LoadCategories drop
        // them too.
        if (line.isEmpty()) continue;
        // The first offending line is returned as it stands, untrimmed, for the message.
        if (std::any_of(line.begin(), line.end(), IsRefusedChar) || OnlyDots(line)) return line;
    }
    return QString();
}

QString InvalidCategoryMessage(const QString& Line)
{
    return QStringLiteral("Invalid characters in ") + Line + QStringLiteral("\r\n")
           + QStringLiteral("The following characters cannot be used") + QStringLiteral("\r\n")
           + QStringLiteral("< >  : \"  /  \\  |  ?  *");
}

QStringList CleanCategories(const QStringList& Lines)
{
    QStringList out;
    for (const QString& line : Lines) {
        const QString clean = ReplaceInvalidFileNameChars(line, QChar(u'_'));
        // A line that is blank after replacement is dropped; kept lines keep their surrounding
        // spaces.
        if (!clean.trimmed().isEmpty()) out.append(clean);
    }
    return out;
}

void SaveCategories(const QString& FileName, const QStringList& Lines)
{
    // Each line is followed by a newline, so ["a","b"] is written as "a\nb\n"; an empty list
    // writes empty text rather than a lone newline.
    const QString text = Lines.isEmpty() ? QString() : Lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    StringToFile(FileName, text, true, TWriteBOM::wbNever);
}

QStringList LoadCategories(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) return {};
    QStringList lines = StringListFromFile(FileName);
    // Empty lines are removed; lines holding only spaces are kept.
    lines.removeAll(QString());
    return lines;
}

bool BuildCategoriesMenu(QMenu* Menu, const QString& Folder, const QString& PathProblem, const QStringList& Categories,
                         const std::function<void(QObject* Sender)>& OnClick)
{
    if (!Menu) return false;
    // Warnings are logged only while the global AppData exists.
    auto warn = [](const QString& Msg) {
        if (AppData) AppData->LogWarn(Msg);
    };
    if (Folder.isEmpty()) {
        warn(QStringLiteral("CATEGORIES path is empty!"));
        return false;
    }
    // The limit is exclusive: a folder of MAXDIRPATH-1 characters passes, one of exactly
    // MAXDIRPATH is refused.
    if (Folder.size() >= MAXDIRPATH) {
        warn(QStringLiteral("CATEGORIES path is longer than %1 characters!").arg(MAXDIRPATH));
        return false;
    }
    if (!PathProblem.isEmpty()) {
        warn(QStringLiteral("CATEGORIES path is invalid: ") + PathProblem);
        return false;
    }
    // The folder is made before any entry is added, so entries exist only once their parent folder
    // does.
    if (!TryForceDirectories(Folder)) {
        warn(QStringLiteral("Cannot create CATEGORIES folder: \r\n") + Folder);
        return false;
    }
    for (const QString& line : Categories)
        if (!line.isEmpty()) AddSubMenu(Menu, line, OnClick);
    return true;
}

void ClearCategoriesMenu(QMenu* Menu) { RemoveSubmenus(Menu); }

QString CategoryTargetFolder(const QString& Folder, const QString& Caption)
{
    QString name = Caption;
    name.remove(QLatin1Char('&'));
    // The trailing delimiter is ensured twice: once between Folder and the name, once at the end.
    // Example: Folder "/pics" and Caption "&Nature" give "/pics/Nature/".
    return EnsureTrailingDelimiter(EnsureTrailingDelimiter(Folder) + name);
}
