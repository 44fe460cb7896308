#pragma once
// The suite's one cut-decimals rule for numbers shown as text (sizes,
// speeds, times): Sitesweep's and Scalora's Real2Str, the byte sizes and the
// system-information texts are each one call into it. Any thread.

#include <QString>

// The shortest text of Value, "," as ".", cut (never rounded) Decimals
// digits after the point, Decimals 0 dropping the point; trailing zeros stay
// ("1.0"). Without Exponent a value whose shortest text has an exponent is
// written in full first; with it the exponent stays, as "E-5". Infinities
// are "INF" and "-INF"; NaN fails "Float number is NAN!".
QString CutDecimals(int Decimals, double Value, bool Exponent = false);
