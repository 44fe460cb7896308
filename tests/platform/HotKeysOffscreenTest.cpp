// Without an X11 display hot keys cannot work: every registration fails.
#include "Platform/GlobalHotKeys.h"

#include <QObject>
#include <gtest/gtest.h>

TEST(GlobalHotKeysOffscreen, RegistrationFailsWithoutX11)
{
    QObject owner;
    EXPECT_FALSE(TGlobalHotKeys::Available());
    EXPECT_FALSE(TGlobalHotKeys::Instance().Register(&owner, 1, MOD_CONTROL | MOD_ALT, 0x4E));
    EXPECT_EQ(TGlobalHotKeys::Instance().Count(), 0);
}
