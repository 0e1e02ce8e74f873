/*
 * Joins an error's links into one text, outermost first.
 */
#include "support/error.h"

namespace tirvel {

std::string Error::what() const {
    std::string out;
    for (const auto& link : chain_) {
        if (!out.empty()) out += ": ";
        out += link;
    }
    return out;
}

}  // namespace tirvel
