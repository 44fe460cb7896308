#include "QuillCore/Debugger.h"

#include "Platform/Process.h"

#include <QString>

bool IsRunningUnderDebugger()
{
    return TracerPid() != 0;
}

void GenerateCrashNil()
{
    throw EAccessViolation(QStringLiteral("Access violation at address 00000000. Read of address 00000000"));
}

namespace {
struct TLeakedObject {
    char Payload[64] = "GenerateLeak: this object is never freed";
};
}  // namespace

void GenerateLeak()
{
    auto* p = new TLeakedObject;
    // Keeps the compiler from dropping the allocation; the pointer is then lost.
    asm volatile("" : : "r"(p) : "memory");
}
