#pragma once
// libcurl for the HTTP and mail clients (Platform/Http.cpp, Platform/Smtp.cpp)
// only: opened at the first transfer (Platform/LateLibrary.h), so a program
// that never talks to a server never loads it and its TLS, LDAP, SSH and
// IDN libraries. Calls go through the pointers of namespace curl_late, named
// after libcurl's own functions; CurlReady() before the first one. Any thread.

// The type-checking macros of curl.h would turn curl_late::curl_easy_setopt
// into a call of the linked function.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QString>

#define VELORA_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) \
    X(curl_easy_getinfo) \
    X(curl_easy_init) \
    X(curl_easy_perform) \
    X(curl_easy_setopt) \
    X(curl_easy_strerror) \
    X(curl_free) \
    X(curl_global_init) \
    X(curl_mime_addpart) \
    X(curl_mime_data) \
    X(curl_mime_encoder) \
    X(curl_mime_filedata) \
    X(curl_mime_filename) \
    X(curl_mime_free) \
    X(curl_mime_headers) \
    X(curl_mime_init) \
    X(curl_mime_name) \
    X(curl_mime_subparts) \
    X(curl_mime_type) \
    X(curl_multi_add_handle) \
    X(curl_multi_cleanup) \
    X(curl_multi_info_read) \
    X(curl_multi_init) \
    X(curl_multi_perform) \
    X(curl_multi_poll) \
    X(curl_multi_remove_handle) \
    X(curl_slist_append) \
    X(curl_slist_free_all) \
    X(curl_url) \
    X(curl_url_cleanup) \
    X(curl_url_get) \
    X(curl_url_set)

namespace curl_late {
#define VELORA_CURL_POINTER(Name) extern decltype(&::Name) Name;
VELORA_CURL_FUNCTIONS(VELORA_CURL_POINTER)
#undef VELORA_CURL_POINTER
}  // namespace curl_late

// True once libcurl is loaded, bound and globally initialized (the first
// call does it); else false with the reason in Error.
bool CurlReady(QString* Error = nullptr);
