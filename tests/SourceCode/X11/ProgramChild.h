#pragma once
// What every test that runs the whole program in a child process prepares:
// the program's System folder (with its wallpapers) beside the child
// program, a private runtime folder, and the child's environment.

#include "support/ChildProcess.h"
#include "support/TestXServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <map>

inline void PrepareProgramChild(const ChildProgram& Prog)
{
    const QString from = QCoreApplication::applicationDirPath() + QStringLiteral("/System");
    const QString to = Prog.ProgramDir() + QStringLiteral("System");
    QDir().mkpath(to + QStringLiteral("/Wallpapers"));
    for (const QString& rel : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + rel, to + QLatin1Char('/') + rel);
    for (const QString& rel : QDir(from + QStringLiteral("/Wallpapers")).entryList(QDir::Files))
        QFile::copy(from + QStringLiteral("/Wallpapers/") + rel, to + QStringLiteral("/Wallpapers/") + rel);
    QDir().mkpath(Prog.Home() + QStringLiteral("/run"));
    QFile::setPermissions(Prog.Home() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

inline std::map<QString, QString> ProgramChildEnv(const ChildProgram& Prog, std::map<QString, QString> Extra = {})
{
    Extra[QStringLiteral("XDG_RUNTIME_DIR")] = Prog.Home() + QStringLiteral("/run");
    Extra[QStringLiteral("VELORA_TEST_DISPLAY")] = QString::fromLatin1(TestXServer::Shared().DisplayName());
    Extra[QStringLiteral("XDG_CURRENT_DESKTOP")] = QString();
    Extra[QStringLiteral("LANG")] = QStringLiteral("en_US.UTF-8");
    return Extra;
}
