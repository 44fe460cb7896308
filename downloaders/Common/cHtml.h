#pragma once
// Tags and attribute values read from page text by position searches, as
// the crawler does: no document tree. Positions are 1-based.

#include <QString>
#include <QStringList>

#include <functional>

namespace Brix {

// First '"' or '\'' at or after Offset; 0 when none.
int FindQuote(const QString& S, int Offset);
// The quoted value after Name (found as plain text, any case). For Name
// "src" in an img tag, "src=" then "src =" are searched, so srcset is
// passed over. Either quote ends the value; no quote: empty.
QString ExtractAttributeValue(const QString& Tag, const QString& Name);
// Tag with the text between that attribute's quotes replaced; empty when
// the attribute, its "=" or its quotes are missing.
QString ReplaceAttributeValue(const QString& Tag, const QString& Name, const QString& NewValue);
// Every "<a " start tag that holds " href" before its ">".
QStringList ExtractLinkTags(const QString& Html);
// Their non-empty href values, character references ("&amp;") decoded.
QStringList ExtractLinks(const QString& Html);
// The same tags and values one at a time, in page order, without a list;
// Visit returns false to stop.
void ForEachLinkTag(const QString& Html, const std::function<bool(const QString& Tag)>& Visit);
void ForEachLink(const QString& Html, const std::function<bool(const QString& Href)>& Visit);
// "/../" and then "../" dropped (not resolved) until none is left.
QString ColapseUrlDots(const QString& URL);
// Root-relative links of a and img tags rewritten relative to the saved page.
QString MakeLinksRelative(const QString& Html, const QString& PageUrl);
QString MakeRelativeLink(const QString& PageUrl, const QString& Link);

}  // namespace Brix
