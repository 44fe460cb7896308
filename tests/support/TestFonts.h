#pragma once
// The fonts the tests draw with: the test mains call UseTestFonts() before
// the QApplication, so fontconfig reads the tests' own configuration
// (tests/support/fonts/fonts.conf.in) instead of the machine's. It lists only
// the faces scripts/install-deps.sh installs and maps "Arial" and every
// other family to one of them, so pixel bounds that measure text hold on any
// desktop whatever fonts it has. Child programs the tests start inherit it.
// The programs themselves resolve fonts as the desktop says.

#include <QString>

// Sets FONTCONFIG_FILE for this process and its children. An empty result,
// else what is wrong (the configuration file is missing).
QString UseTestFonts();
