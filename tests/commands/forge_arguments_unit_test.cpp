/*
 * Decodes a new pull request from JSON and checks which keys may be absent and how a missing one
 * is reported.
 */
#include <gtest/gtest.h>

#include "commands/forge_arguments.hpp"

namespace wrenlock {
namespace {

TEST(NewPullRequestDtoArgument, RequiresEveryKeyButDraft) {
    Json argument = Json::parse(R"({"title":"T","description":"","sourceBranch":"f",
        "destinationBranch":"main","reviewers":["{a}","b"],"closeSourceBranch":true})");
    auto dto = ArgDecoder<NewPullRequestDto>::decode(argument);
    ASSERT_TRUE(dto.has_value()) << dto.error();
    // The final false is draft, which the JSON leaves out. An empty description is a valid value.
    EXPECT_EQ(*dto, (NewPullRequestDto{"T", "", "f", "main", {"{a}", "b"}, true, false}));

    argument["draft"] = true;
    EXPECT_TRUE(ArgDecoder<NewPullRequestDto>::decode(argument)->draft);

    // Only its absence means false: null is refused like any other value that is no boolean.
    for (const Json& wrong : {Json("yes"), Json(nullptr), Json(0)}) {
        Json wrong_draft = argument;
        wrong_draft["draft"] = wrong;
        EXPECT_FALSE(ArgDecoder<NewPullRequestDto>::decode(wrong_draft).has_value()) << wrong;
    }

    // Each round removes one key from a complete argument, so the error can only concern that key,
    // and its text is compared exactly.
    for (const char* key : {"title", "description", "sourceBranch", "destinationBranch",
                            "reviewers", "closeSourceBranch"}) {
        Json missing = argument;
        missing.erase(key);
        auto result = ArgDecoder<NewPullRequestDto>::decode(missing);
        ASSERT_FALSE(result.has_value()) << key;
        EXPECT_EQ(result.error(), std::string("missing field `") + key + "`");
    }
    // Anything but an object is refused, even an empty array.
    EXPECT_FALSE(ArgDecoder<NewPullRequestDto>::decode(Json::array()).has_value());
}

}  // namespace
}  // namespace wrenlock
