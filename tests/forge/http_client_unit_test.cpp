/*
 * Checks the client's helper functions directly, without a server: building authorization values,
 * extracting a service's message from a body, translating HTTP errors into command errors and
 * refusing oversized answers.
 */
#include <gtest/gtest.h>

#include <string>

#include "forge/http_client.hpp"

namespace wrenlock {
namespace {

TEST(BasicAuthorization, IsStandardBase64WithPadding) {
    EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(basic_authorization("", "pat"), "Basic OnBhdA==");
    EXPECT_EQ(basic_authorization("ab", "c"), "Basic YWI6Yw==");
    EXPECT_EQ(authorization_value(BearerCredentials{"t0k"}), "Bearer t0k");
    EXPECT_EQ(authorization_value(BasicCredentials{"a@b.c", "s"}),
              basic_authorization("a@b.c", "s"));
}

TEST(ServiceErrorMessage, CutsToTwoHundredCharacters) {
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "é";
    const Json body = {{"message", long_text}};
    auto message = service_error_message(dump_json(body));
    ASSERT_TRUE(message.has_value());
    // The cut counts characters, not bytes: 200 times the two-byte "é" is 400 bytes. A cut at 200
    // bytes would keep only 100 letters.
    EXPECT_EQ(*message, long_text.substr(0, 400));  // 200 two-byte characters
    EXPECT_EQ(service_error_message(R"(["message"])"), std::nullopt);
    EXPECT_EQ(service_error_message(R"({"errorMessages":[]})"), std::nullopt);
    // An empty list lets the search go on to "message".
    EXPECT_EQ(service_error_message(R"({"errorMessages":[],"message":"m"})"), "m");
    EXPECT_EQ(service_error_message(""), std::nullopt);
}

TEST(MapForgeHttpError, GivesTheCommandError) {
    // Only the unreachable and service errors carry their text over; the other four become a bare
    // code.
    const std::pair<ForgeHttpError, AppError> cases[] = {
        {ForgeHttpError::unauthorized(), ErrorCode::Unauthorized},
        {ForgeHttpError::forbidden(), ErrorCode::Forbidden},
        {ForgeHttpError::not_found(), ErrorCode::NotFound},
        {ForgeHttpError::unreachable("Couldn't connect"),
         AppError(ErrorCode::ServiceUnreachable, "Couldn't connect")},
        {ForgeHttpError::rate_limited(), ErrorCode::RateLimited},
        {ForgeHttpError::service("le service a répondu 500"),
         AppError::service("le service a répondu 500")},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(map_forge_http_error(error), expected) << error.text;
    }
}

TEST(MapHttpResponse, RefusesAnAnswerOverTheLimitWhateverItsStatus) {
    // One byte over the limit is refused even with status 200, and as Unreachable, the same kind
    // the network tests expect for oversized bodies.
    const HttpAnswer answer{200, std::string(kForgeBodyLimit + 1, ' ')};
    auto result = map_http_response(answer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ForgeHttpErrorKind::Unreachable);
}

}  // namespace
}  // namespace wrenlock
