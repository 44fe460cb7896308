#pragma once
// A benchmark's own X server and Qt application; message boxes go to
// stderr, so a benchmark never waits for a click.

#include "Platform/Dialogs.h"
#include "QuillCore/AppData.h"
#include "SourceCode/X11/TestAppData.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

class TBenchXApp {
public:
    // Exits the process when the X server does not start.
    TBenchXApp(int& argc, char** argv)
    {
        const QString err = FServer.Start();
        if (!err.isEmpty()) {
            std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
            std::exit(1);
        }
        setenv("DISPLAY", FServer.DisplayName().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        FApp = std::make_unique<QApplication>(argc, argv);
        SetDialogService(&FBoxes);
        TestAppData();
        TAppDataCore::EndInitialization();
    }
    ~TBenchXApp() { SetDialogService(nullptr); }
    TestXServer& Server() { return FServer; }

private:
    class PrintedBoxes : public IDialogService {
    public:
        int MessageBox(const MessageBoxRequest& req) override
        {
            std::fprintf(stderr, "box: %s\n", qPrintable(req.Text));
            return IDOK;
        }
        QStringList FileDialog(const FileDialogRequest&) override { return {}; }
    };
    TestXServer FServer;
    PrintedBoxes FBoxes;
    std::unique_ptr<QApplication> FApp;
};
