#pragma once
// Where a TShownText (QuillCore/ShownText.h) meets a widget: a window's
// title, a label, a list's row. Each shows the bounded text; a row keeps
// the whole masked text for copying (ShownCopy). Main thread.
//
//   SetShownTitle(this, QStringLiteral("Cannot download ") + url);
//   box->addItem(ShownItem(TShownText::Address(img.URL)));

#include "QuillCore/ShownText.h"

class QLabel;
class QListWidgetItem;
class QWidget;

void SetShownTitle(QWidget* Window, const TShownText& Title);
void SetShownText(QLabel* Label, const TShownText& Text);
// A new row (not owned) showing Row.Text().
QListWidgetItem* ShownItem(const TShownText& Row);
// What copying Item gives: the whole masked text of a row ShownItem made,
// else the row's text.
QString ShownCopy(const QListWidgetItem* Item);
