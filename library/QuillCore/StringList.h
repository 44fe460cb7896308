#pragma once
// Clean-ups of string lists, done in place.

#include <QString>
#include <QStringList>

int RemoveLinesContaining(QStringList& List, const QString& S);
void RemoveEmptyLines(QStringList& List);
void TrimLines(QStringList& List);
void RemoveString(QStringList& List, const QString& S);
void RemoveDuplicates(QStringList& List);
// Splits at CR LF, CR or LF; a final line break adds no empty line.
QStringList TextToStringList(const QString& Text);
