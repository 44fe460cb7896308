#include "Platform/LongWorkPool.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

QThreadPool& LongWorkPool()
{
    // Never destroyed: destroying a pool waits for its work.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("Long work"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}
