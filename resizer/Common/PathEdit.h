#pragma once
// TPathEdit: a one-line edit that completes folder entries in place while
// the user types an absolute path, leaving the completed part selected so
// that typing on replaces it. Enter turns the text into a folder path.

#include <QLineEdit>

// Attribute bits an entry may have; CompleteOnly holds the ones that let an
// entry complete (an entry qualifies when it shares one bit with the mask).
enum : int {
    peaReadOnly = 1,   // not writable by this user
    peaHidden = 2,     // name starts with "."
    peaSysFile = 4,    // no Linux entry has it
    peaDirectory = 16,
    peaArchive = 32,   // regular file
    peaAll = peaReadOnly | peaHidden | peaSysFile | peaDirectory | peaArchive,
};

class TPathEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TPathEdit(QWidget* Owner = nullptr);

    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool On) { FAutoComplete = On; }
    int CompleteOnly() const { return FCompleteOnly; }
    void SetCompleteOnly(int Value) { FCompleteOnly = Value & peaAll; }

    // The attribute bits of an existing entry.
    static int EntryAttributes(const QString& Path);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Completion after a typed change.
    void Complete();

private:
    void EnterPressed();

    bool FAutoComplete = true;
    int FCompleteOnly = peaAll;
    int FLastKey = 0;
};
