#pragma once
// Tags, attribute values, links and URLs taken out of HTML text.

#include <QString>
#include <QStringList>

#include <functional>

// Lower case one UTF-16 unit at a time, so positions in the copy are
// positions in the original (QString::toLower may change the length, e.g. for U+0130).
QString LowerSameLength(const QString& S);
// Where Needle (lower case, its first character no letter) starts in Text
// at or after From, ASCII letters of Text in any case; -1 when nowhere. Found
// by its first character, so a long page is scanned once and fast.
qsizetype IndexOfNoCase(QStringView Text, QLatin1String Needle, qsizetype From);
// Text with the character references of HTML ("&amp;", "&quot;", "&#39;",
// "&#x2F;", "&lt;", "&gt;", "&apos;", "&nbsp;") replaced by their characters.
QString DecodeHtmlEntities(const QString& Text);
QString ExtractTag(const QString& HTML, const QString& TagStart);
// 1-based position of AttrName inside Tag when it stands as an attribute
// (preceded by a separator and followed by optional blanks and "="); 0 otherwise.
int FindAttribute(const QString& Tag, const QString& AttrName);
QString ExtractAttributeValue(const QString& Tag, const QString& AttrName);
// Every "<a " start tag (any case) that holds " href" before its ">".
QStringList ExtractLinkTags(const QString& HTML);
// The same tags one at a time, in page order, without a list or a copy of
// the page; Visit returns false to stop.
void ForEachLinkTag(const QString& HTML, const std::function<bool(const QString& Tag)>& Visit);
// Adds every http:// or www. address of Text (lower-cased) to List; returns
// how many. AsWritten: also https:// addresses, each with its letters as
// written (paths on most servers are case-sensitive).
int ExtractUrls(const QString& Text, QStringList& List, bool AsWritten = false);
