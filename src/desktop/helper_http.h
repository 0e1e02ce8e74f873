#pragma once

#include <optional>
#include <string>

#include <QString>

#include "updater/http.h"

namespace tirvel::desktop {

// The updater's requests, each made by a short-lived copy of this program (`run_http_helper`): the resident process
// never loads libcurl and the TLS libraries beneath it, which stay mapped once loaded.
class HelperHttpClient final : public HttpClient {
  public:
    HelperHttpClient(QString program, std::optional<std::string> ca_file)
        : program_(std::move(program)), ca_file_(std::move(ca_file)) {}
    Result<HttpResponse> get(const std::string& url, const std::string& accept, std::size_t max_bytes) override;

  private:
    QString program_;
    std::optional<std::string> ca_file_;
};

// The option that makes this program such a helper; not for people, so not in --help.
inline constexpr char kHttpHelperOption[] = "--http-get";

// `tirvel --http-get URL ACCEPT MAX_BYTES [CA_FILE]`: one GET through libcurl; writes the status on a line of its own
// and then the body to standard output, or the failure to standard error (exit status 1).
int run_http_helper(int argc, char** argv);

}  // namespace tirvel::desktop
