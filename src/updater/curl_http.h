#pragma once

#include <optional>
#include <string>

#include "updater/http.h"

namespace tirvel {

// libcurl: https only (redirects too), the system's certificate store or `ca_file`, bounded time and size.
class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(std::optional<std::string> ca_file = std::nullopt) : ca_file_(std::move(ca_file)) {}
    Result<HttpResponse> get(const std::string& url, const std::string& accept, std::size_t max_bytes) override;

  private:
    std::optional<std::string> ca_file_;
};

}  // namespace tirvel
