#pragma once
// TBrixIniFile: Scalora's INI file (the data folder's "<AppName>.ini") bound
// to one section, storing the state of controls under their object names.

#include "QuillCore/INIFile.h"

#include <memory>

class QObject;
class QWidget;

class TBrixIniFile : public TIniFileEx {
public:
    // ForcedPath empty: the program's INI file. Asserts "AppName is empty!"
    // and "\"AppName\" cannot be a full path!".
    TBrixIniFile(const QString& SectionName, const QString& ForcedPath = QString());

    static std::unique_ptr<TBrixIniFile> CreateR(const QString& SectionName, const QString& ForcedPath = QString());
    // Creates the INI file's folder with its parents first.
    static std::unique_ptr<TBrixIniFile> CreateW(const QString& SectionName, const QString& ForcedPath = QString());

    bool ShowPositionWarn = false;

    // One control under its object name: a window (its position section),
    // action (checked), spin box, slider, check box (state 0, 1, 2), radio
    // button, line or text edit, tab widget (current index) or splitter
    // (first pane's size). Others raise "Unsupported control: " + class.
    void Write(QObject* Control);
    // Changes the control only when its key exists; the control's own
    // change signals fire.
    void Read(QObject* Control);

    // Section = the widget's name: "WindowState" (windows only; a maximized
    // window writes its normal bounds), "Top", "Left", "Width", "Height".
    void WriteCtrlPos(QWidget* Control);
    // Nothing unless "Top" exists.
    void ReadCtrlPos(QWidget* Control);

    // The date part as "YYYY-MM-DD"; Default when missing or not a date.
    void WriteDateU(const QString& Ident, TDateTime Value);
    TDateTime ReadDateU(const QString& Ident, TDateTime Default);

    using TIniFileEx::Read;
    using TIniFileEx::Write;
};
