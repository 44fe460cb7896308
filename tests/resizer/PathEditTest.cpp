#include "PathEdit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PathEditTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = Dir.path();
        for (const char* d : {"Windows", "Work", "wallpapers", ".hidden"}) QDir(Root).mkdir(QString::fromLatin1(d));
        QFile f(Root + QStringLiteral("/Wallet.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        Edit.show();
        Edit.setFocus();
    }
    QTemporaryDir Dir;
    QString Root;
    TPathEdit Edit;
};

}  // namespace

TEST_F(PathEditTyping, CompletesTheFirstEntryInNameOrderWithTheRestSelected)
{
    Edit.setText(Root + QStringLiteral("/"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("W"));
    // "Wallet.txt" < "Windows" < "Work" in name order.
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Wallet.txt"));
    EXPECT_EQ(Edit.selectedText(), QStringLiteral("allet.txt"));
    QTest::keyClicks(&Edit, QStringLiteral("in"));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Windows"));
    EXPECT_EQ(Edit.selectedText(), QStringLiteral("dows"));
    QTest::keyClicks(&Edit, QStringLiteral("x"));  // nothing starts with "Winx"
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Winx"));
    EXPECT_FALSE(Edit.hasSelectedText());
}

TEST_F(PathEditTyping, CaseSensitiveHiddenAndMaskRules)
{
    Edit.setText(Root + QStringLiteral("/"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("w"));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/wallpapers"));
    Edit.setText(Root + QStringLiteral("/"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("."));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/.hidden"));

    // Folders only: the file is passed over.
    Edit.SetCompleteOnly(peaDirectory);
    Edit.setText(Root + QStringLiteral("/"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("Wa"));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Wa"));
    // Hidden only: plain folders do not qualify.
    Edit.SetCompleteOnly(peaHidden);
    Edit.setText(Root + QStringLiteral("/"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("Wo"));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Wo"));
}

TEST_F(PathEditTyping, BackspaceDeleteAndAutoCompleteOffNeverComplete)
{
    Edit.setText(Root + QStringLiteral("/Wor"));
    Edit.end(false);
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Wo"));
    Edit.SetAutoComplete(false);
    QTest::keyClicks(&Edit, QStringLiteral("r"));
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Wor"));
    Edit.SetAutoComplete(true);
    Edit.setText(QStringLiteral("relative/W"));
    Edit.end(false);
    QTest::keyClicks(&Edit, QStringLiteral("o"));
    EXPECT_EQ(Edit.text(), QStringLiteral("relative/Wo"));
}

TEST_F(PathEditTyping, EnterTurnsTheTextIntoAFolder)
{
    Edit.setText(Root + QStringLiteral("/Work"));
    QTest::keyClick(&Edit, Qt::Key_Return);
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/Work/"));
    EXPECT_EQ(Edit.cursorPosition(), Edit.text().size());
    Edit.setText(Root + QStringLiteral("/Wallet.txt"));
    Edit.setSelection(3, 4);
    QTest::keyClick(&Edit, Qt::Key_Return);
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/"));
    EXPECT_FALSE(Edit.hasSelectedText());
    Edit.setText(Root + QStringLiteral("/nothing"));
    QTest::keyClick(&Edit, Qt::Key_Enter);
    EXPECT_EQ(Edit.text(), Root + QStringLiteral("/nothing"));
}
