#pragma once
// TBrixGroupBox: a group box whose title is drawn in bold (BoldCaption, on by
// default); the box's own font, which its children inherit, stays as it is.

#include <QGroupBox>

class TBrixGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TBrixGroupBox(QWidget* parent = nullptr);
    TBrixGroupBox(const QString& title, QWidget* parent = nullptr);

    bool BoldCaption() const { return FBoldCaption; }
    void SetBoldCaption(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool FBoldCaption = true;
};
