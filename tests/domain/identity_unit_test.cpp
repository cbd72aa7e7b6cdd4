/*
 * Checks that validate_identity refuses empty text, a leading dash, angle brackets and control
 * characters up to U+009F while accepting accents and the no-break space, and that an Identity is
 * dumped as JSON with name before email.
 */
#include <gtest/gtest.h>

#include "domain/identity.hpp"

namespace wrenlock {
namespace {

TEST(ValidateIdentity, RefusesWhatGitCannotStore) {
    const std::pair<const char*, bool> cases[] = {
        {"Jeanne Dupré", true}, {"a@b.example", true}, {"x-y", true},       {"", false},
        {"-leading", false},    {"a<b", false},        {"a>b", false},      {"tab\there", false},
        {"nl\n", false},        {"del\x7f", false},    {"c1\u0085", false}, {"c1\u009f", false},
        {"ok\u00a0nbsp", true},  // U+00A0 is past the C1 range
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(validate_identity(value), ok) << value;
}

TEST(IdentityJson, NameThenEmail) {
    EXPECT_EQ(dump_json(Json(Identity{"N", "e@x"})), R"({"name":"N","email":"e@x"})");
}

}  // namespace
}  // namespace wrenlock
