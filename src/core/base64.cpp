/*
 * Turns bytes into Base64 text and back through OpenSSL's block calls. The URL form is the
 * standard encoding with its padding cut and two characters swapped. The decoder first filters the
 * text down to its digits and then builds the padding anew, so input with or without `=` reads
 * alike.
 */
#include "core/base64.hpp"

#include <openssl/evp.h>

namespace wrenlock {

namespace {

bool is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // The extra byte takes the NUL that EVP_EncodeBlock writes after the text: 5 bytes give 8
    // characters, so 9 are allocated and the resize drops the last.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return encoded;
}

std::string base64url_encode(std::span<const unsigned char> bytes) {
    auto text =
        base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (auto& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::string> decode_wrapped_base64(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '=') continue;
        if (!is_base64_digit(c)) return std::nullopt;
        digits.push_back(c);
    }
    // A lone trailing digit carries no whole byte; two or three carry one or two.
    const std::size_t tail = digits.size() % 4;
    if (tail == 1) digits.pop_back();
    const std::size_t missing = tail == 0 || tail == 1 ? 0 : 4 - tail;
    digits.append(missing, '=');
    std::string bytes(digits.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(digits.data()),
                                  static_cast<int>(digits.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut here: `QUI` gets one
    // `=`, decodes to 3 bytes and keeps 2.
    bytes.resize(static_cast<std::size_t>(n) - missing);
    return bytes;
}

}  // namespace wrenlock
