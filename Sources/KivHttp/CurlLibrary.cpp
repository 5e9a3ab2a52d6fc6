/*
 * Loads libcurl at run time and defines the curl functions the program calls, so they can be used
 * without linking the library. A single function-local static holds the outcome of loading, either
 * the ready library or the text of what went wrong, and both the symbol lookups and the
 * availability check read it. Each forwarding function finds its real counterpart on its first
 * call and keeps that pointer, null included, so a failed load is not retried while the process
 * runs.
 */
#include "KivHttp/CurlLibrary.h"

#include "KivBase/SharedLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace kiv::http {

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// Either `library` is filled or `failure` says why it is not; each early return in openedCurl sets
// the text first.
struct OpenedCurl {
    std::optional<base::SharedLibrary> library;
    std::string failure;
};

// Opened once, by whichever thread needs it first, and set up for the
// process there (curl_global_init), before any other curl call can run.
const OpenedCurl& openedCurl()
{
    // Threads that arrive during the first call wait here until the initialiser ends, so none can
    // use the library before its set-up is done.
    static const OpenedCurl opened = [] {
        OpenedCurl result;
        auto library = base::SharedLibrary::open(kCurlLibrary);
        if (!library) {
            result.failure = library.error().message;
            return result;
        }
        // Looked up directly, because curlFunction would re-enter openedCurl while its static is
        // still being initialised. decltype only borrows the signature from curl.h and needs no
        // linked symbol.
        auto* init = library->function<decltype(curl_global_init)>("curl_global_init");
        if (!init) {
            result.failure = std::string(kCurlLibrary) + " has no curl_global_init; install libcurl4";
            return result;
        }
        // The code is reported as a number: curl_easy_strerror would itself come back to
        // openedCurl.
        if (CURLcode code = init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            result.failure = std::string(kCurlLibrary) + " could not be set up (curl_global_init returned " + std::to_string(code) + ")";
            return result;
        }
        // Stored last, so a filled `library` also means that curl_global_init succeeded.
        result.library = std::move(*library);
        return result;
    }();
    return opened;
}

template <typename Function>
Function* curlFunction(const char* name)
{
    const auto& opened = openedCurl();
    return opened.library ? opened.library->function<Function>(name) : nullptr;
}

} // namespace

std::optional<std::string> curlUnavailable()
{
    const auto& opened = openedCurl();
    if (opened.library)
        return std::nullopt;
    return "libcurl is not available (" + opened.failure + ")";
}

} // namespace kiv::http

// The definitions below stand where libcurl's own would; each looks its
// function up once. Without the library, handles come back null and calls
// fail with the code libcurl gives for a failed set-up. The names are in
// parentheses because curl.h may make some of them macros that check the
// argument types at each call.

using kiv::http::curlFunction;

// The static belongs to the function that uses the macro, so each keeps its own pointer. Signature
// and symbol name come from the same word and cannot drift apart.
#define KIV_CURL_FUNCTION(name) static auto* const real = curlFunction<decltype(name)>(#name)

CURL*(curl_easy_init)()
{
    KIV_CURL_FUNCTION(curl_easy_init);
    return real ? real() : nullptr;
}

void(curl_easy_cleanup)(CURL* handle)
{
    KIV_CURL_FUNCTION(curl_easy_cleanup);
    if (real)
        real(handle);
}

// libcurl reads the value as the type the option's number range gives it,
// so it is passed on as that type.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...)
{
    KIV_CURL_FUNCTION(curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    // A va_list cannot be passed on to a variadic function, so the one value is taken out and
    // passed again. The tests must stay in ascending order: CURLOPT_NOSIGNAL (99) is read as long,
    // CURLOPT_URL (10002) as an object pointer, CURLOPT_WRITEFUNCTION (20011) as a function
    // pointer. va_arg does not convert, so callers write 1L, not 1.
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(handle, option, va_arg(arguments, curl_off_t));
    else
        result = real(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...)
{
    KIV_CURL_FUNCTION(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    CURLcode result = real(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char*(curl_easy_strerror)(CURLcode code)
{
    KIV_CURL_FUNCTION(curl_easy_strerror);
    if (real)
        return real(code);
    // Static, so the returned pointer stays valid after the call. The fallback text covers a
    // library that opened but lacks this one function, where curlUnavailable has no reason to
    // give.
    static const std::string unavailable = kiv::http::curlUnavailable().value_or("libcurl is not available");
    return unavailable.c_str();
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text)
{
    KIV_CURL_FUNCTION(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list)
{
    KIV_CURL_FUNCTION(curl_slist_free_all);
    if (real)
        real(list);
}

void(curl_free)(void* memory)
{
    KIV_CURL_FUNCTION(curl_free);
    if (real)
        real(memory);
}

CURLU*(curl_url)()
{
    KIV_CURL_FUNCTION(curl_url);
    return real ? real() : nullptr;
}

void(curl_url_cleanup)(CURLU* url)
{
    KIV_CURL_FUNCTION(curl_url_cleanup);
    if (real)
        real(url);
}

CURLUcode(curl_url_get)(CURLU* url, CURLUPart what, char** part, unsigned int flags)
{
    KIV_CURL_FUNCTION(curl_url_get);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode(curl_url_set)(CURLU* url, CURLUPart what, const char* part, unsigned int flags)
{
    KIV_CURL_FUNCTION(curl_url_set);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM*(curl_multi_init)()
{
    KIV_CURL_FUNCTION(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* easy)
{
    KIV_CURL_FUNCTION(curl_multi_add_handle);
    // An error here makes MultiAttachment record that nothing was attached, so it skips the
    // removal later.
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* easy)
{
    KIV_CURL_FUNCTION(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running)
{
    KIV_CURL_FUNCTION(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMilliseconds, int* ready)
{
    KIV_CURL_FUNCTION(curl_multi_poll);
    return real ? real(multi, extra, extraCount, timeoutMilliseconds, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_wakeup)(CURLM* multi)
{
    KIV_CURL_FUNCTION(curl_multi_wakeup);
    // Runs on the cancelling thread, possibly while the transfer's thread is inside
    // curl_multi_poll.
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* queued)
{
    KIV_CURL_FUNCTION(curl_multi_info_read);
    return real ? real(multi, queued) : nullptr;
}

CURLMcode(curl_multi_cleanup)(CURLM* multi)
{
    KIV_CURL_FUNCTION(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}
#undef KIV_CURL_FUNCTION
