#pragma once
// Installs a service (a stand-in, or nullptr for the real one) for one test
// or one scope and puts back the service it found when it goes out of scope,
// on every path out of the test: the test main's recording dialogs, or a
// fixture's stand-in, stay in force for the tests that run after it in the
// same process.
//   ServiceSwap dialogs(Dialogs, SetDialogService, &Dlg);

#include <type_traits>

template <class Service>
class ServiceSwap {
public:
    ServiceSwap(Service& (*Active)(), void (*Set)(Service*), std::type_identity_t<Service>* Use) : FSet(Set), FFound(&Active())
    {
        FSet(Use);
    }
    ~ServiceSwap() { FSet(FFound); }
    ServiceSwap(const ServiceSwap&) = delete;
    ServiceSwap& operator=(const ServiceSwap&) = delete;

private:
    void (*FSet)(Service*);
    Service* FFound;   // the active service on arrival (the real one when none was set)
};
