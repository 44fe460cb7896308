#pragma once
// Shared libraries that only some features need (video, sound, the secret
// store), opened when the feature is first used rather than at the
// program's start, so the start does not wait for their loading. A user
// keeps a table of function pointers named after the library's own
// functions and binds each from the opened libraries; the libraries stay
// loaded until the process ends. Any thread; a user opens its libraries
// once (a function-local static) and checks Loaded before any call.

#include <QString>
#include <initializer_list>
#include <vector>

class TLateLibrary {
public:
    // Opens every library of Sonames; a missing one is named in Error.
    explicit TLateLibrary(std::initializer_list<const char*> Sonames);
    TLateLibrary(const TLateLibrary&) = delete;
    TLateLibrary& operator=(const TLateLibrary&) = delete;

    // Fn becomes the function Name of the first library (or its
    // dependencies) that has it; nullptr and a line in Error when none has.
    template <class F> void Bind(F& Fn, const char* Name) { Fn = reinterpret_cast<F>(Find(Name)); }

    // True when every library opened and every bound function was found.
    bool Loaded() const { return FError.isEmpty(); }
    const QString& Error() const { return FError; }

private:
    void* Find(const char* Name);

    std::vector<void*> FHandles;
    QString FError;
};
