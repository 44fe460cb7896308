#pragma once
// TIniFileVCL: TIniFileApp plus the in-house controls, looked up in a
// registration table (class -> write and read functions). The path edit, the
// split and float spin edits and the list box have rows from the start;
// other units add theirs with RegisterIniControl (the log viewer its
// verbosity). What every base form uses to save and load its state.

#include "QuillVcl/Common/IniFile.h"

#include <QMetaObject>
#include <functional>

// Write or read one component's value under (Section, Key). A reader runs
// only when the key exists.
using TIniCompWriter = std::function<void(TIniFileApp& Ini, QObject* Comp, const QString& Section, const QString& Key)>;
using TIniCompReader = std::function<void(TIniFileApp& Ini, QObject* Comp, const QString& Section, const QString& Key)>;

// Adds a row for Class and its descendants, after the existing rows (the
// first matching row wins). A class registered twice keeps its first row.
void RegisterIniControl(const QMetaObject* Class, TIniCompWriter Write, TIniCompReader Read);

template <class T>
void RegisterIniControl(std::function<void(TIniFileApp&, T*, const QString&, const QString&)> Write,
                        std::function<void(TIniFileApp&, T*, const QString&, const QString&)> Read)
{
    RegisterIniControl(
        &T::staticMetaObject,
        [Write](TIniFileApp& i, QObject* c, const QString& s, const QString& k) { Write(i, static_cast<T*>(c), s, k); },
        [Read](TIniFileApp& i, QObject* c, const QString& s, const QString& k) { Read(i, static_cast<T*>(c), s, k); });
}

// True when a row matches Comp's class.
bool IsRegisteredIniControl(const QObject* Comp);

class TIniFileVCL : public TIniFileApp {
public:
    using TIniFileApp::TIniFileApp;

    bool IsSupported(QObject* WinCtrl) override;
    // After TIniFileApp: a registered row, else raises "Unsupported control: "
    // + class name + ", " + name.
    bool WriteComp(QObject* Comp) override;
    // After TIniFileApp (stopping a TBrixSpinEditD's delay timer): a
    // registered row when the key exists, else "Unsupported control: ".
    bool ReadComp(QObject* Comp) override;

protected:
    bool WalkInto(QObject* Comp) override;
};
