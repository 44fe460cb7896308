/*
 * Holds one process-wide overlays factory; CreateMonitorOverlays asks it first and falls back to
 * TNoMonitorOverlays when it is unset or returns nothing.
 */
#include "VmOverlays.h"

namespace {

TMonitorOverlaysFactory& Factory()
{
    static TMonitorOverlaysFactory factory;
    return factory;
}

}  // namespace

void SetMonitorOverlaysFactory(TMonitorOverlaysFactory aFactory)
{
    Factory() = std::move(aFactory);
}

std::unique_ptr<IMonitorOverlays> CreateMonitorOverlays(int Width, int Height)
{
    if (Factory())
        if (auto overlays = Factory()(Width, Height))
            return overlays;
    return std::make_unique<TNoMonitorOverlays>();
}
