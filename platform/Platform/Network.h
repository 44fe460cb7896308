#pragma once
// Whether this machine has a network connection: a network interface other
// than loopback is up and has an address. Replaceable so that tests decide
// the answer.

class INetworkStateService {
public:
    virtual ~INetworkStateService() = default;
    virtual bool Connected() = 0;
};

INetworkStateService& NetworkState();
// Installs a service (not owned); nullptr restores the system implementation.
void SetNetworkStateService(INetworkStateService* service);
