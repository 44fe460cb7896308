/*
 * Maps the six log levels to display names and TColor values, one set for dark styles and one for
 * bright ones. Any value outside 0..5 throws Exception rather than returning a fallback.
 */
#include "QuillVcl/Visual/RichLogUtils.h"

#include "Platform/Errors.h"

QString Verb2String(int Verb)
{
    switch (Verb) {
    case lvrVerbose: return QStringLiteral("Verbose");
    case lvrHints: return QStringLiteral("Hints");
    case lvrInfos: return QStringLiteral("Info");
    case lvrImportant: return QStringLiteral("Important");
    case lvrWarnings: return QStringLiteral("Warnings");
    case lvrErrors: return QStringLiteral("Errors");
    }
    throw Exception(QStringLiteral("Invalid verbosity"));
}

TColor Verb2Color(int Verb, bool Dark)
{
    switch (Verb) {
    // The dark-style colours are the lighter ones so they stay readable on a dark base. Errors use
    // the same value in both styles.
    case lvrVerbose: return Dark ? 0xC0C0C0 : 0x808080;
    case lvrHints: return Dark ? 0xB0B0B0 : 0x808080;
    case lvrInfos: return Dark ? 0xFFFFFF : 0x000000;
    case lvrImportant: return Dark ? 0xCA62FC : 0x5E005E;
    case lvrWarnings: return Dark ? 0x0078FF : 0x0058DF;
    case lvrErrors: return 0x0000FF;
    }
    throw Exception(QStringLiteral("Verb2Color: Invalid verbosity"));
}
