#pragma once
// Keeps a picture of a window when VELORA_SCREENSHOT_DIR names a folder, so
// a run can show what a dialog looks like; otherwise does nothing.

#include <QDir>
#include <QString>
#include <QWidget>

inline void KeepScreenshot(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && W) W->grab().save(QDir(dir).filePath(Name));
}
