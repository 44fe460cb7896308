#pragma once
// Points HOME and the XDG user folders (config, data, cache, state,
// runtime) at a fresh temporary folder while the object lives, and restores
// the previous environment afterwards. Tests that touch user folders create
// one first so they never see the real home folder.
//
//   TempUserDirs dirs;
//   RegStore::WriteString(...);   // lands in dirs.ConfigHome() + "/velora"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

class TempUserDirs {
public:
    TempUserDirs()
    {
        Set("HOME", FDir.path());
        Set("XDG_CONFIG_HOME", ConfigHome());
        Set("XDG_DATA_HOME", DataHome());
        Set("XDG_CACHE_HOME", FDir.path() + QStringLiteral("/.cache"));
        Set("XDG_STATE_HOME", FDir.path() + QStringLiteral("/.local/state"));
        Set("XDG_RUNTIME_DIR", FDir.path() + QStringLiteral("/run"));
        for (const QString& sub : {QStringLiteral(".config"), QStringLiteral(".local/share"),
                                   QStringLiteral(".cache"), QStringLiteral("run"), QStringLiteral("Desktop")})
            QDir().mkpath(FDir.path() + QLatin1Char('/') + sub);
        QFile::setPermissions(FDir.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~TempUserDirs()
    {
        for (auto it = FSaved.crbegin(); it != FSaved.crend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
    }
    TempUserDirs(const TempUserDirs&) = delete;
    TempUserDirs& operator=(const TempUserDirs&) = delete;

    QString Home() const { return FDir.path(); }
    QString ConfigHome() const { return FDir.path() + QStringLiteral("/.config"); }
    QString DataHome() const { return FDir.path() + QStringLiteral("/.local/share"); }
    QString Desktop() const { return FDir.path() + QStringLiteral("/Desktop"); }

private:
    void Set(const char* name, const QString& value)
    {
        FSaved.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        qputenv(name, QFile::encodeName(value));
    }

    QTemporaryDir FDir;
    QList<QPair<QByteArray, QByteArray>> FSaved;
};
