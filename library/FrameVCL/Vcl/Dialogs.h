#pragma once
// Dialog components a form owns (non-visual QObjects named like controls):
// colour, font, open and save dialogs. Execute shows the dialog through the
// platform's dialog service and keeps the choice.

#include "Platform/Color.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <functional>

class TColorDialog : public QObject {
    Q_OBJECT
public:
    explicit TColorDialog(QObject* owner = nullptr);
    TColor Color() const { return FColor; }
    void SetColor(TColor c) { FColor = c; }
    bool Execute();

private:
    TColor FColor = 0;
};

class TFontDialog : public QObject {
    Q_OBJECT
public:
    explicit TFontDialog(QObject* owner = nullptr);
    QFont Font() const { return FFont; }
    void SetFont(const QFont& f) { FFont = f; }
    TColor FontColor() const { return FColor; }
    void SetFontColor(TColor c) { FColor = c; }
    bool Execute();

    // Set: the picker has an Apply button; each Apply stores the font and
    // runs this.
    std::function<void()> OnApply;

private:
    QFont FFont;
    TColor FColor = 0;
};

class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner = nullptr);

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& f) { FFileName = f; }
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString& d) { FInitialDir = d; }
    QString Filter() const { return FFilter; }      // "Images|*.jpg;*.png|All|*.*"
    void SetFilter(const QString& f) { FFilter = f; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& t) { FTitle = t; }
    QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString& e) { FDefaultExt = e; }
    // True with FileName set to the chosen file.
    virtual bool Execute();

protected:
    bool Run(int kind);

private:
    QString FFileName, FInitialDir, FFilter, FTitle, FDefaultExt;
};

class TSaveDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* owner = nullptr);
    bool Execute() override;
};
