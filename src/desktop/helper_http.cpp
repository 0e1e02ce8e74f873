/*
 * Carries one HTTP GET across a process boundary: `get` starts the given program with the request
 * as arguments, and `run_http_helper` performs it in that process. Both ends share a plain format
 * and must change together: the decimal status, a newline, then the raw body. Any exit code but 0
 * makes `get` ignore standard output and report standard error instead.
 */
#include "desktop/helper_http.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include <QProcess>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "updater/curl_http.h"

namespace tirvel::desktop {

namespace {

// libcurl gives up on a connection after 15 s and on a stalled transfer after 30 s; this bounds the rest.
constexpr int kLongestRequestMs = 30 * 60 * 1000;

}  // namespace

Result<HttpResponse> HelperHttpClient::get(const std::string& url, const std::string& accept, std::size_t max_bytes) {
    QStringList args{QString::fromLatin1(kHttpHelperOption), QString::fromStdString(url),
                     QString::fromStdString(accept), QString::number(max_bytes)};
    if (ca_file_) args << QString::fromStdString(*ca_file_);
    QProcess helper;
    helper.start(program_, args, QIODevice::ReadOnly);
    if (!helper.waitForStarted()) return fail("cannot start the request: " + helper.errorString().toStdString());
    // Blocks the calling thread; QProcess collects both outputs meanwhile, so a large body cannot
    // fill the pipe and stall the helper.
    if (!helper.waitForFinished(kLongestRequestMs)) {
        helper.kill();
        helper.waitForFinished();
        return fail(url + ": no answer in " + std::to_string(kLongestRequestMs / 60'000) + " minutes");
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        std::string why = helper.readAllStandardError().trimmed().toStdString();
        return fail(why.empty() ? url + ": the request ended without an answer" : why);
    }
    QByteArray out = helper.readAllStandardOutput();
    // Only the first newline separates: "200\nab\ncd" gives status 200 and the body "ab\ncd".
    qsizetype eol = out.indexOf('\n');
    HttpResponse response;
    std::string_view status(out.constData(), eol < 0 ? 0 : static_cast<std::size_t>(eol));
    auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), response.status);
    // The number must fill the whole line, so "200 OK" is refused, as is output without a newline.
    if (eol < 0 || ec != std::errc() || end != status.data() + status.size())
        return fail(url + ": the request's answer does not read");
    response.body.assign(out.constData() + eol + 1, static_cast<std::size_t>(out.size() - eol - 1));
    if (response.body.size() > max_bytes) return fail(url + ": the answer is larger than expected");
    return response;
}

int run_http_helper(int argc, char** argv) {
    std::size_t max_bytes = 0;
    // With too few arguments the limit stays empty and the check below answers with the usage.
    std::string_view limit = argc >= 5 ? argv[4] : "";
    auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), max_bytes);
    if (argc < 5 || argc > 6 || ec != std::errc() || end != limit.data() + limit.size()) {
        std::fputs("usage: tirvel --http-get URL ACCEPT MAX_BYTES [CA_FILE]\n", stderr);
        return 2;
    }
    CurlHttpClient http(argc == 6 ? std::optional<std::string>(argv[5]) : std::nullopt);
    auto response = http.get(argv[2], argv[3], max_bytes);
    if (!response) {
        std::fprintf(stderr, "%s\n", response.error().what().c_str());
        return 1;
    }
#ifdef _WIN32
    // Text mode would also end the status line with "\r\n", and `get` would refuse "200\r".
    _setmode(_fileno(stdout), _O_BINARY);  // the body's bytes as they came
#endif
    std::printf("%ld\n", response->status);
    std::fwrite(response->body.data(), 1, response->body.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tirvel::desktop
