#pragma once
// Registers the language chooser (the library's TfrmTranslSelector) as the
// main program's swLanguage window (ShellWindows.h): shown modally on the
// first run and by the "&Languages..." command. Main thread.

void RegisterLanguageWindow();
