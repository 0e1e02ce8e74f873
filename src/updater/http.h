#pragma once

#include <cstddef>
#include <string>

#include "support/error.h"

namespace tirvel {

struct HttpResponse {
    long status = 0;
    std::string body;
};

// A blocking HTTPS GET, run on a worker thread. Fails (without a status) when no answer arrives or the answer is
// larger than `max_bytes`; any status that did arrive is the caller's to judge.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> get(const std::string& url, const std::string& accept, std::size_t max_bytes) = 0;
};

}  // namespace tirvel
