/*
 * Defines the libcurl pointers declared in the header and fills them once through CurlReady, which
 * loads, binds and globally initializes the library. The outcome is kept as an error text that
 * every later caller gets.
 */
#include "Platform/CurlLibrary.h"
#include "Platform/LateLibrary.h"

namespace curl_late {
// Every pointer stays null until CurlReady binds it.
#define VELORA_CURL_POINTER(Name) decltype(&::Name) Name = nullptr;
VELORA_CURL_FUNCTIONS(VELORA_CURL_POINTER)
#undef VELORA_CURL_POINTER
}  // namespace curl_late

bool CurlReady(QString* Error)
{
    // Once for the process; the library stays loaded.
    static const QString error = [] {
        TLateLibrary lib({"libcurl.so.4"});
#define VELORA_BIND(Name) lib.Bind(curl_late::Name, #Name);
        VELORA_CURL_FUNCTIONS(VELORA_BIND)
#undef VELORA_BIND
        if (!lib.Loaded())
            return QStringLiteral("The web library cannot be loaded: ") + lib.Error();
        // Reached only when the library loaded, so the initializer pointer is bound before it is
        // called.
        if (curl_late::curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return QStringLiteral("The web library cannot be initialized");
        return QString();
    }();
    if (Error)
        *Error = error;
    return error.isEmpty();
}
