#include "support/TestFonts.h"

#include <QFile>
#include <cstdlib>

QString UseTestFonts()
{
    const char* conf = VELORA_TEST_FONTS_CONF;
    if (!QFile::exists(QFile::decodeName(conf)))
        return QStringLiteral("the tests' font configuration %1 is missing: run CMake again").arg(QFile::decodeName(conf));
    setenv("FONTCONFIG_FILE", conf, 1);
    // Relative includes and a moved root would bring the machine's files back.
    unsetenv("FONTCONFIG_PATH");
    unsetenv("FONTCONFIG_SYSROOT");
    return QString();
}
