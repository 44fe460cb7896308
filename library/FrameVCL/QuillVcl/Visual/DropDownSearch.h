#pragma once
// TQuillDownSearch: a search box with a pop-up list of its entries. Typing
// filters the entries (a case-insensitive "contains"), the arrow keys walk
// the list and write the entry into the box, Enter or a click picks one
// (OnEndSearch), Escape clears the filter. The list is the in-house list box,
// placed in the box's window below the box, as wide as it, at most
// MaxDropHeight percent of the window's height. The translation editor picks
// its target language with it. Main thread.

#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <functional>

class TBrixListBox;

using TSelectNotifyEvent = std::function<void(QObject* Sender, QObject* SelectedItem)>;

class TQuillDownSearch : public QLineEdit {
    Q_OBJECT
public:
    explicit TQuillDownSearch(QWidget* parent = nullptr);
    ~TQuillDownSearch() override;

    // Replaces the entries by Words (with their objects, not owned).
    void PopulateDictionary(const QStringList& Words, const QList<QObject*>& Objects = {});
    // The library's 45 demonstration entries.
    void AddDemoStrings();
    int WordCount() const { return int(FWords.size()); }
    // The list's selected text, empty when none.
    QString SelectedString() const;
    QObject* SelectedObject() const;

    int MaxDropHeight() const { return FMaxDropHeight; }
    void SetMaxDropHeight(int Value) { FMaxDropHeight = Value; }
    QString CurrentFilter() const { return FCurrentFilter; }
    TBrixListBox* List() const { return lbxSearch; }

    TSelectNotifyEvent OnEndSearch;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void TextChanged();
    void PlaceList();
    void Refill();
    void ShowList();
    void Pick();
    void Navigate(bool Down);

    QStringList FWords;
    QList<QObject*> FObjects;
    int FCurrentIndex = -1;
    bool FIsNavigating = false;
    QString FCurrentFilter;
    TBrixListBox* lbxSearch = nullptr;
    int FMaxDropHeight = 50;
};
