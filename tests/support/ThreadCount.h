#pragma once
// Counts the threads this process creates: the executable that links
// ThreadCount.cpp (an object of its own, not part of the support library)
// wraps pthread_create, which std::thread, QThread and the libraries all go
// through, and counts each thread made, from any caller.

#include <cstdint>

// Threads made since the process started (successful pthread_create calls).
uint64_t ThreadsCreated();
