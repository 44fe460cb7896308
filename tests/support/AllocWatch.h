#pragma once
// Records the heap requests of the whole process while an AllocWatch lives:
// the largest single request and the sum of all of them. Tests use it to
// check that a decoder allocates no more than its input justifies.
#include <cstddef>

class AllocWatch {
public:
    AllocWatch();
    ~AllocWatch();
    AllocWatch(const AllocWatch&) = delete;
    AllocWatch& operator=(const AllocWatch&) = delete;
    size_t Largest() const;
    size_t Total() const;
};
