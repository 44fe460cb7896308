#pragma once
// Saving and loading one window's state in the program's INI file, in the
// section named after the window: what the base form calls. Main thread.

#include "QuillCore/AppData.h"

class QWidget;

void SaveFormIni(QWidget* Form, TAutoState AutoState);
void LoadFormIni(QWidget* Form, TAutoState AutoState);
