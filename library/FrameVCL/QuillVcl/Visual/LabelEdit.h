#pragma once
// Edit with an attached caption label; colours itself by whether its text
// names an existing file and reports the Enter key.

#include "Platform/Color.h"
#include "Vcl/Classes.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>

class QBoxLayout;
class QLabel;
class QObject;


enum TValidity { vaNone, vaValid, vaInvalid };
enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

constexpr TColor kLabelEditValidColor = 0x79FF91;
constexpr TColor kLabelEditInvalidColor = 0xD0D0FF;

class TBrixLabelEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TBrixLabelEdit(QWidget* parent = nullptr);
    ~TBrixLabelEdit() override;

    // The caption label, a sibling placed by LabelPosition and LabelSpacing.
    QLabel* EditLabel() const { return FLabel; }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition p);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int spacing);

    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
    QString TextHint() const { return placeholderText(); }
    void SetTextHint(const QString& t) { setPlaceholderText(t); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool on) { setReadOnly(on); }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int n);  // 0: no limit
    bool NumbersOnly() const { return FNumbersOnly; }
    void SetNumbersOnly(bool on);
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar c);  // #0: plain text
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase c);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

    bool CheckFileExistence() const { return FCheckFileEx; }
    void SetCheckFileExistence(bool on) { FCheckFileEx = on; }
    TValidity Valid() const { return FValid; }
    void SetValid(TValidity v);
    // The edit's background colour.
    TColor Color() const;

    TNotifyEvent OnChange;
    TNotifyEvent OnPressEnter;

protected:
    // Validity from the text, then OnChange.
    virtual void Change();
    // After the edit's own handling, Enter fires OnPressEnter.
    virtual void KeyPress(QChar key);

    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void PlaceLabel();
    bool FCheckFileEx = false;
    TValidity FValid = vaNone;
    QPointer<QLabel> FLabel;
    TLabelPosition FLabelPosition = lpAbove;
    int FLabelSpacing = 3;
    int FMaxLength = 0;
    bool FNumbersOnly = false;
    QChar FPasswordChar;
    TEditCharCase FCharCase = ecNormal;
    bool FAutoSelect = true;
    bool FInCase = false;
};

// A labelled edit added to a column layout under room for its label (the
// label's height plus Gap pixels).
TBrixLabelEdit* AddLabelEdit(QBoxLayout* Column, QWidget* Parent, const char* Name, const QString& Caption,
                             const QString& Hint, int Gap = 3);
