// The program's other windows while the main window is away (a panic): the
// log's pop-up waits for the main window, and a window the program closes
// meanwhile stays closed when the others come back.
#include <gtest/gtest.h>

#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/LogViewer.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "QuillVcl/Visual/WindowsOfMain.h"

#include <QVBoxLayout>

namespace {

class WindowsOfMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationMainForm(&Main);
        Main.show();
    }
    void TearDown() override
    {
        ShowWindowsOfMain();
        SetApplicationMainForm(nullptr);
    }
    // The main window away as the panic takes it: the others hidden, it minimized.
    void Away()
    {
        HideWindowsOfMain(&Main);
        Main.showMinimized();
    }
    // Brought back from the taskbar.
    void Back()
    {
        Main.showNormal();
        ShowWindowsOfMain();
    }

    TQuillForm Main;
};

TEST_F(WindowsOfMain, LogPopUpWaitsForTheMainWindow)
{
    TQuillForm logForm;
    auto* viewer = new TLogViewer(&logForm);
    (new QVBoxLayout(&logForm))->addWidget(viewer);
    Away();
    viewer->PopUpWindow();
    EXPECT_TRUE(logForm.isHidden()) << "the log popped up over the panic";
    Back();
    EXPECT_TRUE(logForm.isVisible()) << "the log did not come back with the main window";
}

TEST_F(WindowsOfMain, WindowClosedMeanwhileStaysClosed)
{
    const struct {
        const char* what;
        bool closed;
    } cases[] = {
        {"a window left alone comes back", false},
        {"a window the program closed stays closed", true},
    };
    for (const auto& c : cases) {
        TQuillForm other;
        other.show();
        Away();
        EXPECT_TRUE(other.isHidden()) << c.what;
        if (c.closed) other.close();
        Back();
        EXPECT_EQ(other.isVisible(), !c.closed) << c.what;
    }
}

}  // namespace
