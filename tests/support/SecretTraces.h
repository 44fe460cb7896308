#pragma once
// Looks through every file under a folder (a test's temporary home) for
// secret values in each form a file may keep a text in: UTF-8, UTF-16 of
// either byte order, percent-encoded.
// For tests that check that a program wrote no secret in clear; the store's
// own keyring files hold them encrypted.
//
//   EXPECT_EQ(SecretTraces(dirs.Home(), {"pw-1", "key-2"}), "");

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

// A line "file: value" for each file under Root that holds one of Secrets
// in its content or in its path below Root (the file relative to Root);
// empty when none does.
inline std::string SecretTraces(const QString& Root, const QStringList& Secrets)
{
    std::string found;
    QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        for (const QString& s : Secrets) {
            const QByteArray encoded = QUrl::toPercentEncoding(s);
            QByteArray utf16le, utf16be;
            for (const QChar c : s) {
                utf16le += char(c.unicode() & 0xFF);
                utf16le += char(c.unicode() >> 8);
                utf16be += char(c.unicode() >> 8);
                utf16be += char(c.unicode() & 0xFF);
            }
            if (path.mid(Root.size()).contains(s) || bytes.contains(s.toUtf8()) || bytes.contains(encoded)
                || bytes.contains(utf16le) || bytes.contains(utf16be))
                found += (path.mid(Root.size()) + QStringLiteral(": ") + s + QLatin1Char('\n')).toStdString();
        }
    }
    return found;
}
