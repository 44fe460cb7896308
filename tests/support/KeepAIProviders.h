#pragma once
// Puts back, when it goes out of scope, the AI provider makers it found: a
// test that registers its own makers (or removes them) leaves the registry as
// it was for the tests after it in the same process.

#include "VmAIProvider.h"

class KeepAIProviders {
public:
    KeepAIProviders()
    {
        for (TAIProviderType t : kTypes) FFound[t] = AIProviderFactory(t);
    }
    ~KeepAIProviders()
    {
        for (TAIProviderType t : kTypes) RegisterAIProvider(t, FFound[t]);
    }
    KeepAIProviders(const KeepAIProviders&) = delete;
    KeepAIProviders& operator=(const KeepAIProviders&) = delete;

private:
    static constexpr TAIProviderType kTypes[] = {ptStabilityAI, ptComfyUI, ptSDWebUI};
    TAIProviderFactory FFound[3];
};
