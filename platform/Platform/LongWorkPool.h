#pragma once
// The pool long work runs on: picture decodes, downloads, encodes. Never
// Qt's global pool: Qt's raster painting runs its parallel fills there and
// waits for them, so a window painting would wait behind a decode. Nothing
// on the window thread waits for this pool. Any thread; lives as long as the
// program (a worker may still run while it ends).

class QThreadPool;

// As many threads as the machine has cores (at least two).
QThreadPool& LongWorkPool();
