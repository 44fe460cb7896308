/*
 * Puts a TShownText's bounded text into a window title, a label or a new list row. A row keeps the
 * full text under a private item role only when the two differ in length. ShownCopy reads that
 * role back and otherwise falls back to the row's own text.
 */
#include "QuillVcl/Common/ShownWidgets.h"

#include <QLabel>
#include <QListWidgetItem>
#include <QWidget>

namespace {

constexpr int kCopyRole = Qt::UserRole + 0x5e7;

} // namespace

void SetShownTitle(QWidget* Window, const TShownText& Title) { Window->setWindowTitle(Title.Text()); }

void SetShownText(QLabel* Label, const TShownText& Text) { Label->setText(Text.Text()); }

QListWidgetItem* ShownItem(const TShownText& Row)
{
    auto* item = new QListWidgetItem(Row.Text());
    // Only the lengths are compared, so a row whose full text is as long as its shown text stores
    // nothing and copies the shown text.
    if (Row.Text().size() != Row.Full().size())
        item->setData(kCopyRole, Row.Full());
    return item;
}

QString ShownCopy(const QListWidgetItem* Item)
{
    const QVariant full = Item->data(kCopyRole);
    // Rows not made by ShownItem, or not shortened, have no stored value and copy their visible
    // text.
    return full.isValid() ? full.toString() : Item->text();
}
