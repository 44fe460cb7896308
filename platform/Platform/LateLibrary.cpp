/*
 * Opens the given shared libraries with dlopen and looks functions up across the opened handles in
 * order; every failure is appended to one error text, the pieces joined by "; ".
 */
#include "LateLibrary.h"

#include <dlfcn.h>

TLateLibrary::TLateLibrary(std::initializer_list<const char*> Sonames)
{
    for (const char* name : Sonames) {
        if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            FHandles.push_back(h);
            continue;
        }
        const char* why = dlerror();
        FError += (FError.isEmpty() ? QString() : QStringLiteral("; ")) +
                  (why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot open ") + QString::fromLatin1(name));
    }
}

void* TLateLibrary::Find(const char* Name)
{
    // The first handle whose dlsym finds Name wins, so the order of Sonames decides between
    // libraries exporting the same function.
    for (void* h : FHandles)
        if (void* fn = dlsym(h, Name))
            return fn;
    FError += (FError.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("no function ") +
              QString::fromLatin1(Name);
    return nullptr;
}
