// Libraries opened on first use: a function found, a library or a function
// missing (the feature then reports why instead of crashing).
#include "Platform/LateLibrary.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

using VersionFn = const char* (*)();

TEST(LateLibrary, BindsWhatExistsAndNamesWhatIsMissing)
{
    struct Case {
        const char* What;
        const char* Soname;
        const char* Function;
        bool Loaded;
        const char* ErrorNames;  // in the error text when not loaded
    };
    const Case cases[] = {
        {"present library and function", "libz.so.1", "zlibVersion", true, ""},
        {"library missing", "libvelora-none.so.7", "zlibVersion", false, "libvelora-none.so.7"},
        {"function missing", "libz.so.1", "veloraNoSuchFunction", false, "veloraNoSuchFunction"},
    };
    for (const Case& c : cases) {
        TLateLibrary lib({c.Soname});
        VersionFn fn = reinterpret_cast<VersionFn>(1);
        lib.Bind(fn, c.Function);
        EXPECT_EQ(lib.Loaded(), c.Loaded) << c.What << ": " << qPrintable(lib.Error());
        if (c.Loaded) {
            ASSERT_NE(fn, nullptr) << c.What;
            EXPECT_GT(std::strlen(fn()), 0u) << c.What;  // the real function answers
        } else {
            EXPECT_EQ(fn, nullptr) << c.What;
            EXPECT_TRUE(lib.Error().contains(QString::fromLatin1(c.ErrorNames))) << c.What << ": "
                                                                                  << qPrintable(lib.Error());
        }
    }
}

}  // namespace
