// No text that holds a URL's password, with or without its scheme, keeps the password once
// masked. The input is cut into the text before the URL, the user, the password, the host and
// the text after it; the password is one that stands between ':' and '@' (no separator of a
// URL, no '@', no '*' of the mask) and appears nowhere else in the text.
#include <string>

#include "fuzz_input.hpp"
#include "infrastructure/git_cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    fuzz::Fields in(fuzz::as_text(data, size));
    const bool with_scheme = in.byte() & 1;
    const auto before = in.until('\x01');
    const auto user = in.until('\x01');
    const auto password = in.until('\x01');
    const auto host = in.until('\x01');
    const auto after = in.rest();
    (void)redact_url_credentials(fuzz::as_text(data, size));  // any text: no crash
    if (password.empty() || password.find_first_of(" \t\n\r\v\f\"'/@*") != std::string_view::npos)
        return 0;
    for (const unsigned char c : password)
        if (c >= 0x80) return 0;  // a multi-byte space would end the word
    const std::string text = std::string(before) + (with_scheme ? "https://" : "") +
                             std::string(user) + ":" + std::string(password) + "@" +
                             std::string(host) + std::string(after);
    const auto first = text.find(password);
    if (text.find(password, first + 1) != std::string::npos) return 0;
    fuzz::require(redact_url_credentials(text).find(password) == std::string::npos);
    return 0;
}
