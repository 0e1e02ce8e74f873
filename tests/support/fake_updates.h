#pragma once

#include <map>
#include <string>
#include <vector>

#include "updater/updater.h"

namespace tirvel::testing {

// Answers GET requests from a table of addresses; an address not in it cannot be reached.
class FakeHttp final : public HttpClient {
  public:
    Result<HttpResponse> get(const std::string& url, const std::string& accept, std::size_t max_bytes) override {
        requests.push_back({url, accept});
        auto it = answers.find(url);
        if (it == answers.end()) return fail(url + ": Could not resolve host");
        if (it->second.body.size() > max_bytes) return fail(url + ": the answer is too large");
        return it->second;
    }

    std::map<std::string, HttpResponse> answers;
    std::vector<std::pair<std::string, std::string>> requests;  // address, accepted type
};

// Records the packages it is given; fails when told to.
class FakeInstaller final : public Installer {
  public:
    Status install(const std::string& package, const UpdateOffer& offer) override {
        if (broken) return fail("the disk is full");
        installed.push_back({package, offer.version});
        return {};
    }

    bool broken = false;
    std::vector<std::pair<std::string, std::string>> installed;  // package, version
};

}  // namespace tirvel::testing
