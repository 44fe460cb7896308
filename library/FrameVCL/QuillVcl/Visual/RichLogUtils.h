#pragma once
// The levels of the rich log, their display names and their colours (one
// set for dark styles, one for bright ones).

#include "Platform/Color.h"

#include <QString>

enum TLogVerb { lvrVerbose, lvrHints, lvrInfos, lvrImportant, lvrWarnings, lvrErrors };

// "Verbose", "Hints", "Info", "Important", "Warnings", "Errors"; another
// value raises "Invalid verbosity".
QString Verb2String(int Verb);
// Raises "Verb2Color: Invalid verbosity" outside 0..5.
TColor Verb2Color(int Verb, bool Dark);
