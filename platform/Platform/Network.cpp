/*
 * Answers NetworkState() with the installed service when one is set, else with a static one that
 * scans getifaddrs for an interface with an address that is up, running and not loopback.
 */
#include "Platform/Network.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace {
class SystemNetworkState final : public INetworkStateService {
public:
    bool Connected() override
    {
        ifaddrs* list = nullptr;
        // A failed interface listing counts as not connected.
        if (::getifaddrs(&list) != 0)
            return false;
        bool up = false;
        for (ifaddrs* i = list; i && !up; i = i->ifa_next)
            up = i->ifa_addr != nullptr && (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING)
                 && !(i->ifa_flags & IFF_LOOPBACK);
        ::freeifaddrs(list);
        return up;
    }
};

SystemNetworkState gSystem;
INetworkStateService* gActive = nullptr;
}  // namespace

INetworkStateService& NetworkState() { return gActive ? *gActive : gSystem; }

void SetNetworkStateService(INetworkStateService* service) { gActive = service; }
