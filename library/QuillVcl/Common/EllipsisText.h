#pragma once
// Shortening of long names for display.

#include <QString>

// S shortened in the middle with ".." when longer than MaxLen.
QString ShortenStringMiddle(const QString& S, int MaxLen);
