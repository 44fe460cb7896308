/*
 * Keeps the one installed engine factory and builds engines from it, falling back to the disabled
 * engine; the disabled engine's methods only check their arguments.
 */
#include "VmAIEngine.h"

#include "Platform/Errors.h"

namespace {

// A function-local static, created on first call, so SetAIEngineFactory and CreateAIEngine share
// it in whatever order they run.
TAIEngineFactory& Factory()
{
    static TAIEngineFactory factory;
    return factory;
}

}  // namespace

void TVmAIEngineDisabled::TryExtendWallpaper(const QString&, TWallpaper* aWallpaper, int, int,
                                             const TAIViewportResolver& ViewportResolver,
                                             const std::function<void()>&)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TryExtendWallpaper: aWallpaper cannot be nil"));
    Assert(bool(ViewportResolver), QStringLiteral("TryExtendWallpaper: ViewportResolver cannot be nil"));
}

void TVmAIEngineDisabled::LoadSettings(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("TVmAIEngine.LoadSettings: Ini cannot be nil"));
}

void TVmAIEngineDisabled::SaveSettings(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("TVmAIEngine.SaveSettings: Ini cannot be nil"));
}

void SetAIEngineFactory(TAIEngineFactory aFactory)
{
    Factory() = std::move(aFactory);
}

// A missing factory, or one that returns null, yields the disabled engine, so the caller gets an
// engine in every case.
std::unique_ptr<IVmAIEngine> CreateAIEngine()
{
    if (Factory())
        if (auto engine = Factory()())
            return engine;
    return std::make_unique<TVmAIEngineDisabled>();
}
