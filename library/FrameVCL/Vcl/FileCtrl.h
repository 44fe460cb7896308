#pragma once
// The plain file list and folder list boxes that the in-house controls build
// on: a list of the files of one folder filtered by masks, and a list of the
// sub-folders of one folder.

#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <functional>

#include "Vcl/Classes.h"

class QObject;


// Files of Directory that match Mask ("*.jpg;*.png", case-insensitive;
// "*.*" means every file). Hidden files are left out.
class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    QString Directory() const { return FDirectory; }
    void SetDirectory(const QString& dir);  // re-reads the folder
    QString Mask() const { return FMask; }
    void SetMask(const QString& mask);      // re-reads the folder
    bool MultiSelect() const;
    void SetMultiSelect(bool on);

    int Count() const { return count(); }
    QString Item(int index) const;
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool on);
    // The full path of the item at ItemIndex, empty when none.
    QString FileName() const;
    // Removes the selected entries from the list (no file is touched).
    void DeleteSelected();
    // Re-reads the folder.
    void Update() { ReadFileNames(); }

    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool on) { FShowHint = on; }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }

    TNotifyEvent OnChange;
    TNotifyEvent OnClick;

    // The list box's click handling: the change step, then OnClick.
    virtual void Click();

protected:
    // The change step: records the selection and fires OnChange.
    virtual void Change();
    virtual void ReadFileNames();

    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString FDirectory;
    QString FMask = QStringLiteral("*.*");
    QString FFileName;
    bool FShowHint = true;
};

// The sub-folders of Directory; a double click (or Enter) opens one.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    QString Directory() const { return FDirectory; }
    // Shows the folder and fires OnChange when it differs.
    void SetDirectory(const QString& dir);

    TNotifyEvent OnChange;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OpenItem(QListWidgetItem* item);
    void ReadFolders();
    QString FDirectory;
};

// A combo box of file filters ("Text|mask" pairs, like the dialogs' Filter);
// choosing one sets Mask and, when a file list is attached, its Mask.
class TFilterComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFilterComboBox(QWidget* parent = nullptr);

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& filter);
    // The mask of the current entry ("*.*" when none).
    QString Mask() const;
    TFileListBox* FileList() const { return FFileList; }
    void SetFileList(TFileListBox* list);

private:
    void ApplyMask();
    QString FFilter;
    QStringList FMasks;
    QPointer<TFileListBox> FFileList;
};
