#pragma once
// Sets and unsets environment variables for one test and restores the
// previous values afterwards, in reverse order.

#include <QByteArray>
#include <QtGlobal>
#include <vector>

class EnvGuard {
public:
    void Set(const char* name, const QByteArray& value)
    {
        Remember(name);
        qputenv(name, value);
    }
    void Unset(const char* name)
    {
        Remember(name);
        qunsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            if (it->had) qputenv(it->name.constData(), it->value);
            else qunsetenv(it->name.constData());
        }
    }
private:
    void Remember(const char* name)
    {
        FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    struct Saved { QByteArray name; bool had; QByteArray value; };
    std::vector<Saved> FSaved;
};
