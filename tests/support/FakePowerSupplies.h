#pragma once
// A power-supply tree in a temporary folder, laid out like
// /sys/class/power_supply: one folder per supply with one file per attribute.
//
//   FakePowerSupplies tree;
//   tree.Add("AC", {{"type", "Mains"}, {"online", "1"}});
//   ReadPowerSupplies(tree.Path());
//
// An attribute given as kUnreadable becomes a folder, which no read gets through.

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

class FakePowerSupplies {
public:
    static constexpr const char* kUnreadable = "<unreadable>";

    QString Path() const { return FDir.path(); }

    void Add(const QString& supply, const QList<QPair<QString, QString>>& attributes)
    {
        const QString base = FDir.path() + QLatin1Char('/') + supply;
        QDir().mkpath(base);
        for (const auto& a : attributes) {
            const QString file = base + QLatin1Char('/') + a.first;
            if (a.second == QLatin1String(kUnreadable)) {
                QDir().mkpath(file);
                continue;
            }
            QFile f(file);
            if (f.open(QIODevice::WriteOnly)) f.write(a.second.toUtf8() + '\n');
        }
    }

private:
    QTemporaryDir FDir;
};
