#include "updater/curl_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tirvel {

namespace {

struct Sink {
    std::string body;
    std::size_t max_bytes;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink.body.size() + n > sink.max_bytes) {
        sink.too_large = true;
        return 0;  // ends the transfer
    }
    sink.body.append(data, n);
    return n;
}

}  // namespace

Result<HttpResponse> CurlHttpClient::get(const std::string& url, const std::string& accept, std::size_t max_bytes) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("could not start an HTTP request");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, ("Accept: " + accept).c_str()), curl_slist_free_all);
    Sink sink{.body = {}, .max_bytes = max_bytes};
    char error[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tirvel");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled transfer ends: less than 1 KiB/s for 30 seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (ca_file_) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_->c_str());

    CURLcode code = curl_easy_perform(c);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return fail(url + ": the answer is larger than " + std::to_string(max_bytes) + " bytes");
    }
    if (code != CURLE_OK) return fail(url + ": " + (error[0] ? error : curl_easy_strerror(code)));
    HttpResponse response{.status = 0, .body = std::move(sink.body)};
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace tirvel
