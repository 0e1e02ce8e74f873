/*
 * Builds a failing or succeeding chain of nested calls and checks that context added on the way
 * out is listed outermost first, while a success keeps its value.
 */
#include "support/error.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

Result<int> parse_port(bool ok) {
    if (!ok) return fail("invalid digit");
    return 80;
}

// Adds the middle link, so a failed chain ends up with three entries.
Result<int> load_config(bool ok) {
    return with_context(parse_port(ok), "reading port");
}

TEST(Error, ChainRendersOutermostFirstJoinedByColons) {
    auto r = with_context(load_config(false), "loading reminder 7");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "loading reminder 7: reading port: invalid digit");
    EXPECT_EQ(r.error().message(), "loading reminder 7");
    EXPECT_EQ(r.error().chain().back(), "invalid digit");
}

TEST(Error, SuccessPassesThroughContextUntouched) {
    auto r = with_context(load_config(true), "loading reminder 7");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 80);

    Status done = with_context(Status{}, "saving");
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tirvel
