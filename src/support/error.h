#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace tirvel {

// A failure with its chain of context, outermost first: "opening sqlite at /x: unable to open database file".
class Error {
  public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in one more link that says what was being done.
    Error context(std::string what) && {
        chain_.insert(chain_.begin(), std::move(what));
        return std::move(*this);
    }

    // The outermost link only.
    const std::string& message() const { return chain_.front(); }
    const std::vector<std::string>& chain() const { return chain_; }

    // The whole chain, each cause after a colon and a blank.
    std::string what() const;

    bool operator==(const Error&) const = default;

  private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

// Adds a context link to a failure and passes success through: `return with_context(open(p), "opening " + p);`
template <class T>
Result<T> with_context(Result<T> result, std::string what) {
    if (!result) return std::unexpected(std::move(result.error()).context(std::move(what)));
    return result;
}

}  // namespace tirvel
