#pragma once
// Blocks on memory advised for huge pages. Any thread.

#include <cstddef>

// A block of Bytes on 2 MB-aligned memory advised for huge pages (the first
// touch then costs one fault per 2 MB instead of one per 4 KB); nil when it
// cannot be had. Released with std::free.
void* AllocHugePageBlock(size_t Bytes);
