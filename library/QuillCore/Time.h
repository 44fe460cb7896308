#pragma once
// Durations as short human-readable text.

#include "Platform/DateTime.h"

#include <QString>
#include <QtGlobal>

void SplitSeconds(quint32 Seconds, quint32& Days, quint32& Hours, quint32& Minutes, quint32& Secs);
QString ShowTimeNice(int Seconds);
QString ShowTimeNice(quint32 Seconds);
QString ShowDateTimeNice(TDateTime Duration);
QString ShowMilliSecNice(quint32 MSec);
// The time of day as "hh.mm.ss" (fit for a file name).
QString TimeToFileNameText(TDateTime T);
int GetHourOf(TDateTime T);
int GetMinuteOf(TDateTime T);
int GetSecondOf(TDateTime T);
