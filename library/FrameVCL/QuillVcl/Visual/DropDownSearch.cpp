/*
 * Keeps the entries in FWords with a parallel FObjects list and refills the pop-up list from them:
 * TextChanged, a mouse press and Escape run Refill, while PlaceList and ShowList position and show
 * it. FIsNavigating marks text the box writes itself (an arrow step or a pick), so that
 * textChanged does not turn it into a filter. FCurrentIndex is the row the arrow keys walk; -1
 * means the walk starts from the list's current row.
 */
#include "QuillVcl/Visual/DropDownSearch.h"

#include "Platform/Errors.h"
#include "QuillCore.h"
#include "QuillVcl/Visual/ListBox.h"

#include <QEvent>
#include <QKeyEvent>

TQuillDownSearch::TQuillDownSearch(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Search..."));
    lbxSearch = new TBrixListBox(this);
    lbxSearch->setObjectName(QStringLiteral("lbxSearch"));
    lbxSearch->setWindowFlags(Qt::Widget);
    lbxSearch->SetMultiSelect(false);
    lbxSearch->setSortingEnabled(true);
    lbxSearch->setUniformItemSizes(true);
    lbxSearch->SetRespond2DeleteKey(false);
    lbxSearch->setFocusPolicy(Qt::NoFocus);  // a click on it keeps the box focused
    lbxSearch->hide();
    connect(lbxSearch, &QListWidget::itemClicked, this, [this] { Pick(); });
    connect(lbxSearch, &QListWidget::itemDoubleClicked, this, [this] { Pick(); });
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
    clear();
}

TQuillDownSearch::~TQuillDownSearch()
{
    // The list may live in the window now; it goes with the box.
    delete lbxSearch;
}

void TQuillDownSearch::PopulateDictionary(const QStringList& Words, const QList<QObject*>& Objects)
{
    FWords = Words;
    FObjects.clear();
    // Objects are padded with nullptr or cut to the word count, so Refill can index FObjects by
    // any word index.
    for (int i = 0; i < Words.size(); ++i) FObjects.append(i < Objects.size() ? Objects[i] : nullptr);
}

void TQuillDownSearch::AddDemoStrings() { PopulateDictionary(CreateDemoStringList()); }

QString TQuillDownSearch::SelectedString() const
{
    QListWidgetItem* it = lbxSearch->currentItem();
    // A current row that is not selected counts as no selection.
    return it && it->isSelected() ? it->text() : QString();
}

QObject* TQuillDownSearch::SelectedObject() const
{
    QListWidgetItem* it = lbxSearch->currentItem();
    return it && it->isSelected() ? lbxSearch->Object(lbxSearch->row(it)) : nullptr;
}

void TQuillDownSearch::TextChanged()
{
    // setText in Navigate and Pick emits textChanged too; without this guard, the chosen entry
    // would become the filter and shrink the list to itself.
    if (FIsNavigating) return;
    FCurrentFilter = text();
    PlaceList();
    Refill();
    ShowList();
}

void TQuillDownSearch::PlaceList()
{
    QWidget* form = window();
    Assert(form != nullptr && form != static_cast<QWidget*>(this), QStringLiteral("Cannot find hosting form!"));
    // The list moves into the window so it can reach beyond the box. Reparenting resets the window
    // flags, so they are set again.
    if (lbxSearch->parentWidget() != form) {
        lbxSearch->setParent(form);
        lbxSearch->setWindowFlags(Qt::Widget);
    }
    // The list sits two pixels below the box, in window coordinates. The width follows the box,
    // and ShowList sets the height.
    const QPoint at = mapTo(form, QPoint(0, height())) + QPoint(0, 2);
    lbxSearch->move(at);
    lbxSearch->resize(width(), lbxSearch->height());
}

void TQuillDownSearch::Refill()
{
    // The list sorts itself, so its rows need not follow FWords' order.
    lbxSearch->setUpdatesEnabled(false);
    lbxSearch->Clear();
    for (int i = 0; i < FWords.size(); ++i)
        if (FCurrentFilter.isEmpty() || FWords[i].contains(FCurrentFilter, Qt::CaseInsensitive))
            lbxSearch->Add(FWords[i], FObjects[i]);
    // FCurrentIndex -1 lets the next arrow step start from this first row.
    if (lbxSearch->Count() > 0) lbxSearch->SetItemIndex(0);
    lbxSearch->setUpdatesEnabled(true);
    FCurrentIndex = -1;
}

void TQuillDownSearch::ShowList()
{
    if (lbxSearch->Count() == 0) {
        lbxSearch->hide();
        return;
    }
    // The height is fitted to the entries and capped by MaxDropHeight against the window; raise
    // keeps the list above the window's other children.
    lbxSearch->SetHeightAuto(FMaxDropHeight, window());
    lbxSearch->show();
    lbxSearch->raise();
}

void TQuillDownSearch::Pick()
{
    QListWidgetItem* it = lbxSearch->currentItem();
    if (it && it->isSelected()) {
        const QString picked = it->text();
        QObject* obj = lbxSearch->Object(lbxSearch->row(it));
        FIsNavigating = true;  // the text is the pick, not a new filter
        setText(picked);
        FIsNavigating = false;
        if (OnEndSearch) OnEndSearch(this, obj);
    }
    // The list is hidden even when nothing was picked.
    lbxSearch->hide();
}

void TQuillDownSearch::Navigate(bool Down)
{
    const int n = lbxSearch->Count();
    if (n == 0) return;
    FIsNavigating = true;
    // Because Refill leaves row 0 current, the first Down lands on row 1.
    if (FCurrentIndex < 0) FCurrentIndex = qMax(0, lbxSearch->ItemIndex());
    // The walk wraps: with 5 rows, Down from 4 gives 0 and Up from 0 gives 4.
    FCurrentIndex = Down ? (FCurrentIndex + 1) % n : (FCurrentIndex - 1 + n) % n;
    setText(lbxSearch->Item(FCurrentIndex));
    // The entry is selected so that typing replaces it.
    selectAll();
    PlaceList();
    ShowList();
    lbxSearch->SetItemIndex(FCurrentIndex);
    FIsNavigating = false;
}

bool TQuillDownSearch::event(QEvent* e)
{
    // Tab reaches keyPressEvent only through here (it moves the focus).
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        // The box's text becomes the filter without a refill.
        lbxSearch->hide();
        FCurrentFilter = text();
    }
    return QLineEdit::event(e);
}

void TQuillDownSearch::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter picks only a visible, selected row; otherwise the line edit handles it.
        if (lbxSearch->isVisible() && lbxSearch->currentItem() && lbxSearch->currentItem()->isSelected()) {
            Pick();
            return;
        }
        break;
    case Qt::Key_Escape:
        // The list is refilled with every entry, but it stays hidden and the box keeps its text.
        lbxSearch->hide();
        FCurrentFilter.clear();
        Refill();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        Navigate(e->key() == Qt::Key_Down);
        return;
    default:
        // Any other key ends an arrow walk, so its text change filters again.
        FIsNavigating = false;
        FCurrentIndex = -1;
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void TQuillDownSearch::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    // A click toggles the list: an open list closes, and a closed one opens filtered by the
    // current filter.
    if (lbxSearch->isVisible()) {
        lbxSearch->hide();
        return;
    }
    PlaceList();
    Refill();
    ShowList();
}

void TQuillDownSearch::focusOutEvent(QFocusEvent* e)
{
    lbxSearch->hide();
    QLineEdit::focusOutEvent(e);
}
