/*
 * Performs an HTTPS GET through a libcurl that is loaded at run time. get() obtains a shared table
 * of function pointers from load_curl(), sets up one easy handle, lets write_body() gather the
 * answer in a Sink, and turns the outcome into a response or a failure text. Overlapping requests
 * share one table, and the release of its last owner unloads the library. Loading and unloading
 * both take curl_mutex.
 */
#include "updater/curl_http.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <memory>
#include <mutex>

namespace tirvel {

namespace {

#ifdef _WIN32
// Beside the program or in the system folder; never from the current folder.
void* open_library() {
    return LoadLibraryExW(L"libcurl.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_library(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
std::string load_error() {
    return "error " + std::to_string(GetLastError());
}
#else
void* open_library() {
    // RTLD_NOW resolves the library's undefined functions here, so an incomplete installation
    // fails at load and not in the middle of a request. RTLD_LOCAL keeps its symbols out of the
    // lookup for libraries loaded later.
    return ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
}
void* find_symbol(void* library, const char* name) {
    return ::dlsym(library, name);
}
void close_library(void* library) {
    ::dlclose(library);
}
std::string load_error() {
    return ::dlerror();
}
#endif

// libcurl and the libraries it stands on (TLS, Kerberos, LDAP, SSH, …) weigh several MiB in a process that otherwise
// never uses them: they are loaded for the requests in progress and let go when the last one ends.
struct Curl {
    void* library = nullptr;
    // The types come from the header's declarations through decltype, which does not evaluate its
    // operand, so these members alone create no link-time need for libcurl.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_global_cleanup) global_cleanup = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

std::recursive_mutex curl_mutex;  // loading and letting go; recursive: a failed load lets go inside load_curl()

Result<std::shared_ptr<const Curl>> load_curl() {
    // Weak, so that this variable does not itself keep the library loaded; only the shared
    // pointers held by requests do.
    static std::weak_ptr<const Curl> current;
    std::lock_guard lock(curl_mutex);
    if (auto loaded = current.lock()) return loaded;
    void* library = open_library();
    if (!library) return fail("cannot load libcurl: " + load_error());
    // From here on the shared pointer owns the library, so the early return below closes it too.
    // The deleter checks both pointers because a failed lookup can leave either one null, and it
    // calls global_cleanup before closing, since that function lives inside the library.
    std::shared_ptr<Curl> c(new Curl{.library = library}, [](Curl* c) {
        std::lock_guard lock(curl_mutex);
        if (c->global_init && c->global_cleanup) c->global_cleanup();
        close_library(c->library);
        delete c;
    });
    bool missing = false;
    // F is deduced from the member, so each address is cast to that member's own type. `missing`
    // stays true once set, which lets a single check after the last lookup cover them all.
    auto symbol = [&]<class F>(F& out, const char* name) {
        out = reinterpret_cast<F>(find_symbol(library, name));
        missing = missing || !out;
    };
    symbol(c->global_cleanup, "curl_global_cleanup");
    symbol(c->easy_init, "curl_easy_init");
    symbol(c->easy_cleanup, "curl_easy_cleanup");
    symbol(c->easy_setopt, "curl_easy_setopt");
    symbol(c->easy_perform, "curl_easy_perform");
    symbol(c->easy_getinfo, "curl_easy_getinfo");
    symbol(c->easy_strerror, "curl_easy_strerror");
    symbol(c->slist_append, "curl_slist_append");
    symbol(c->slist_free_all, "curl_slist_free_all");
    symbol(c->global_init, "curl_global_init");
    if (missing) return fail("libcurl lacks a function this program needs");
    c->global_init(CURL_GLOBAL_DEFAULT);
    // Published only now, with the table filled in, so another request cannot pick up a
    // half-loaded one.
    current = c;
    return c;
}

// Passed to write_body() as its user pointer; `too_large` records that the size limit, and not
// some other error, stopped the transfer.
struct Sink {
    std::string body;
    std::size_t max_bytes;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    std::size_t n = size * count;
    // Tested before appending, so the body never exceeds the limit: with a limit of 100 and 60
    // bytes held, 40 more fit and 41 are refused.
    if (sink.body.size() + n > sink.max_bytes) {
        sink.too_large = true;
        return 0;  // ends the transfer
    }
    sink.body.append(data, n);
    return n;
}

}  // namespace

Result<HttpResponse> CurlHttpClient::get(const std::string& url, const std::string& accept, std::size_t max_bytes) {
    auto lib = load_curl();
    if (!lib) return std::unexpected(lib.error());
    const Curl& api = **lib;  // held until the request's handles below are gone
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) return fail("could not start an HTTP request");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        api.slist_append(nullptr, ("Accept: " + accept).c_str()), api.slist_free_all);
    Sink sink{.body = {}, .max_bytes = max_bytes};
    // Starts empty so that the code after the transfer can tell whether libcurl wrote a message
    // into it.
    char error[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have a protocol list of their own, whose default also admits plain http.
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // easy_setopt is variadic and reads this value as a long, so the L suffix matters here and
    // below: an int may have a different size.
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api.easy_setopt(c, CURLOPT_USERAGENT, "Tirvel");
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Covers the connection phase only; after that a transfer may go on for as long as it keeps
    // above the rate set below.
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled transfer ends: less than 1 KiB/s for 30 seconds.
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    // Acts on the length the server announces; write_body() applies the same limit to the bytes
    // that arrive, so it also holds when no length is given.
    api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (ca_file_) api.easy_setopt(c, CURLOPT_CAINFO, ca_file_->c_str());

    CURLcode code = api.easy_perform(c);
    // Checked before the general case, because a transfer stopped by write_body() ends with a
    // write error whose text would not mention the size.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return fail(url + ": the answer is larger than " + std::to_string(max_bytes) + " bytes");
    }
    if (code != CURLE_OK) return fail(url + ": " + (error[0] ? error : api.easy_strerror(code)));
    HttpResponse response{.status = 0, .body = std::move(sink.body)};
    // After redirects this is the status of the last answer.
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace tirvel
