/*
 * Checks and normalises the text the program exchanges with forges and Jira: names, credentials,
 * site addresses, ids, timestamps and the places of values in JSON. The functions keep no state
 * between calls, and mostly answer a refusal with false or nothing, validate_account_credentials
 * being one that gives an error instead. A timestamp inside JSON takes the longest path: a pointer
 * is walked token by token to a value, its text is trimmed, then read at fixed places, and failing
 * that by the slower lenient reading. Both JSON forms, the tree and the view, share the pointer
 * walk and the timestamp step, so their rules stay the same.
 */
#include "domain/forge_validators.hpp"

#include <unicode/uchar.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>

#include "core/text.hpp"

namespace wrenlock {

namespace {

bool is_name_char(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_';
}
bool is_login_char(char c) {
    return is_ascii_alnum(c) || c == '-';
}

// True for empty text, so callers that need at least one character test for that themselves.
bool all_of(std::string_view text, bool (*pred)(char)) {
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// The high bit of each byte of `w` that is no ASCII hex digit. Each sum stays within its byte:
// a byte's low seven bits plus at most 0x50.
constexpr std::uint64_t non_hex_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    // Clearing the high bits keeps sums from carrying into the next byte. A byte of 0x80 or more
    // may then look like a digit, which the "& ~w" at the end undoes.
    const std::uint64_t x = w & ~high;
    // The first sum sets a byte's high bit from '0' upwards, the second from the character after
    // '9'. For '5' (0x35) they give 0x85 and 0x7B, so it is a digit; for ':' (0x3A) they give 0x8A
    // and 0x80, so it is not.
    const std::uint64_t digit = (x + ones * (0x80 - '0')) & ~(x + ones * (0x80 - '9' - 1));
    const std::uint64_t folded = x | ones * 0x20;  // 'A'-'F' read as 'a'-'f'
    const std::uint64_t letter =
        (folded + ones * (0x80 - 'a')) & ~(folded + ones * (0x80 - 'f' - 1));
    return ~((digit | letter) & ~w) & high;
}

// The high bit of byte `k` (in memory order) of a word loaded by load_word.
constexpr std::uint64_t word_byte_flag(unsigned k) {
    // On a big-endian machine the first byte in memory is the highest of the word, hence the
    // reversed shift: k = 0 gives a shift of 56.
    return std::endian::native == std::endian::little ? 0x80ull << (8 * k)
                                                      : 0x80ull << (8 * (7 - k));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Works on code points, not bytes: a no-break space (U+00A0) is found, while the second byte of an
// ordinary accented letter is not mistaken for a control character.
bool has_space_or_control(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_space_or_control(next_code_point(text, pos))) return true;
    }
    return false;
}

// A GitLab path segment: also the rule of a GitLab project slug.
bool is_gitlab_segment(std::string_view s) {
    return !s.empty() && s.size() <= 128 && all_of(s, is_name_char) && !s.starts_with('.') &&
           !s.ends_with('.') && !s.ends_with(".git");
}

// Looser about dots than the GitLab rule: ".github" is accepted, and just the two names "." and
// ".." are refused for their dots.
bool is_github_slug(std::string_view s) {
    return !s.empty() && s.size() <= 100 && all_of(s, is_name_char) && s != "." && s != ".." &&
           !s.ends_with(".git");
}

// The Unicode categories Nd, Nl and No, so Roman numeral characters and superscript digits count
// as well as decimal digits.
bool is_unicode_numeric(char32_t cp) {
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// A whole decimal number with an optional sign, fitting in 64 bits.
std::optional<std::int64_t> read_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !all_of(text, is_digit)) return std::nullopt;
    // Accumulate negatively so that the minimum value is readable too.
    std::int64_t value = 0;
    for (char c : text) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    if (!negative) {
        // "9223372036854775808" without a minus reaches the minimum here, and its negation does
        // not fit in 64 bits.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

// An unsigned decimal number with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // from_chars takes no "+", so it is removed first. Its error code then reports a number that
    // is too large, such as "18446744073709551616".
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !all_of(text, is_digit)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, or nothing on overflow.
std::optional<std::int64_t> days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    if (m <= 2 && __builtin_sub_overflow(y, 1, &y)) return std::nullopt;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;  // [0, 399]; cannot overflow once era is known
    // Days since 1 March. With March as 0, (153 * month + 2) / 5 gives the days before a month:
    // April 155 / 5 = 31, May 308 / 5 = 61, January 1532 / 5 = 306.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = 0;
    // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 = 0.
    if (__builtin_mul_overflow(era, std::int64_t{146097}, &days) ||
        __builtin_add_overflow(days, doe - 719468, &days)) {
        return std::nullopt;
    }
    return days;
}

}  // namespace

bool is_space_or_control(char32_t cp) {
    // The ranges are the ASCII controls, then DEL together with the controls U+0080 to U+009F.
    return cp <= 31 || (cp >= 127 && cp <= 159) || is_unicode_white_space(cp);
}

bool validate_gitlab_namespace(std::string_view text) {
    if (text.empty() || text.size() > 255) return false;
    std::size_t segments = 0;
    for (;;) {
        auto slash = text.find('/');
        // A leading, trailing or doubled slash leaves an empty segment, which is_gitlab_segment
        // refuses. The limit of 20 is tested before the segment is read.
        if (++segments > 20 || !is_gitlab_segment(text.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        text.remove_prefix(slash + 1);
    }
}

bool is_valid_azure_name(std::string_view text) {
    // Validity is settled before the loop decodes code points from the bytes.
    if (text.empty() || !is_valid_utf8(text)) return false;
    std::size_t pos = 0;
    std::size_t count = 0;
    char32_t first = 0, last = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        // The limit counts code points, so 64 accented letters pass although they take 128 bytes
        // or more.
        if (++count > 64) return false;
        if (count == 1) first = cp;
        last = cp;
        const bool ascii_ok = cp < 128 && (is_ascii_alnum(static_cast<char>(cp)) || cp == ' ' ||
                                           cp == '-' || cp == '.' || cp == '_');
        // Outside ASCII, letters and numbers pass by their Unicode properties; punctuation such as
        // an en dash (U+2013) does not.
        const bool unicode_ok =
            cp >= 128 && (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) ||
                          is_unicode_numeric(cp));
        if (!ascii_ok && !unicode_ok) return false;
    }
    return first != ' ' && first != '.' && last != ' ' && last != '.';
}

bool is_valid_azure_organization(std::string_view text) {
    return !text.empty() && text.size() <= 50 && all_of(text, is_login_char) &&
           !text.starts_with('-') && !text.ends_with('-');
}

bool validate_forge_repository(ForgeKind kind, std::string_view workspace, std::string_view slug) {
    switch (kind) {
        case ForgeKind::Bitbucket:
            return is_bitbucket_name(workspace) && is_bitbucket_name(slug);
        case ForgeKind::Gitlab:
            return validate_gitlab_namespace(workspace) && is_gitlab_segment(slug);
        case ForgeKind::Github:
            return is_github_login(workspace) && is_github_slug(slug);
        case ForgeKind::Azure: {
            // The workspace is "organization/project". A second slash would fall into the project
            // part, where the name rule refuses it.
            auto slash = workspace.find('/');
            if (slash == std::string_view::npos) return false;
            return is_valid_azure_organization(workspace.substr(0, slash)) &&
                   is_valid_azure_name(workspace.substr(slash + 1)) && is_valid_azure_name(slug);
        }
    }
    return false;
}

bool validate_email(std::string_view text) {
    text = trim_unicode(text);
    auto at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view domain = text.substr(at + 1);
    return domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
           !text.ends_with('.') && !has_space_or_control(text);
}

std::optional<std::string> check_access_token(std::string_view text) {
    const auto token = trim_unicode(text);
    // The length is measured in bytes after trimming. Spaces at the ends are forgiven, but one
    // inside, or a line feed, refuses the token.
    if (token.empty() || token.size() > 4096 || has_space_or_control(token)) return std::nullopt;
    return std::string(token);
}

std::expected<AccountCredentials, AppError> validate_account_credentials(std::string_view email,
                                                                         std::string_view token) {
    // Trimmed here as well, because the trimming inside validate_email does not reach this view
    // and the address is stored below.
    email = trim_unicode(email);
    auto checked = check_access_token(token);
    // Either failure gives the same error, so a caller cannot tell from it which of the two fields
    // was refused.
    if (!checked || !validate_email(email)) {
        return std::unexpected(AppError(ErrorCode::InvalidAccount));
    }
    return AccountCredentials{std::string(email), std::move(*checked)};
}

std::optional<std::string> normalize_jira_site(std::string_view text) {
    text = trim_unicode(text);
    while (text.ends_with('/')) text.remove_suffix(1);
    if (text.empty() || has_space_or_control(text)) return std::nullopt;

    std::string site(text);
    if (site.find("://") == std::string::npos) site = "https://" + site;
    const auto sep = site.find("://");
    // The views from here on point into `site`, which must not change until the last of them has
    // been used.
    const std::string_view scheme = std::string_view(site).substr(0, sep);
    const std::string_view rest = std::string_view(site).substr(sep + 3);
    std::string_view host = rest.substr(0, rest.find('/'));
    // Without the port, "localhost:8080" still counts as local.
    host = host.substr(0, host.find(':'));

    const bool local = host == "localhost" || host == "127.0.0.1";
    // Plain http is accepted for the two local names and no other host.
    if (scheme != "https" && !(scheme == "http" && local)) return std::nullopt;
    if (!local) {
        if (host.find('.') == std::string_view::npos || host.starts_with('.')) return std::nullopt;
        for (char c : host) {
            if (!is_ascii_alnum(c) && c != '-' && c != '.') return std::nullopt;
        }
    }
    if (rest.find_first_of("#?@\\") != std::string_view::npos) return std::nullopt;
    return site;
}

std::optional<std::string> parse_jira_issue_key(std::string_view text) {
    // The project part cannot contain a dash, so the first one ends it; in "AB-1-2" the number
    // would be "1-2", which is refused. Nothing is trimmed.
    auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view project = text.substr(0, dash);
    const std::string_view number = text.substr(dash + 1);
    if (project.size() < 2 || project.size() > 10 || project[0] < 'A' || project[0] > 'Z') {
        return std::nullopt;
    }
    for (char c : project) {
        if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_')) return std::nullopt;
    }
    // Nine digits at most keep the number within 32 bits, and without a leading zero an issue has
    // a single spelling.
    if (number.empty() || number.size() > 9 || number[0] == '0' || !all_of(number, is_digit)) {
        return std::nullopt;
    }
    return std::string(text);
}

bool is_bitbucket_name(std::string_view s) {
    return !s.empty() && s.size() <= 128 && all_of(s, is_name_char) && !s.starts_with('.');
}

// The letters and dashes rule of a login: "a-b" passes; "-a", "a-" and "a--b" do not.
bool is_github_login(std::string_view s) {
    return !s.empty() && s.size() <= 39 && all_of(s, is_login_char) && !s.starts_with('-') &&
           !s.ends_with('-') && s.find("--") == std::string_view::npos;
}

bool is_bitbucket_uuid(std::string_view text) {
    // The size is tested first, as the fixed positions here and the words read below rely on 38
    // characters being there.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    // The 32 digits as five words (the last two overlap), each tested at once: a member list
    // tests one per member. The dashes inside two of the words are tested above.
    const char* p = text.data();
    // The words start at 1, 10, 18, 26 and 29. The one at 10 has the dash of position 14 as its
    // byte 4; the one at 18 has those of 19 and 24 as its bytes 1 and 6, so these flags are masked
    // out. Together they cover the digits up to position 36.
    return (non_hex_bytes(load_word(p + 1)) | non_hex_bytes(load_word(p + 26)) |
            non_hex_bytes(load_word(p + 29)) |
            (non_hex_bytes(load_word(p + 10)) & ~word_byte_flag(4)) |
            (non_hex_bytes(load_word(p + 18)) & ~(word_byte_flag(1) | word_byte_flag(6)))) == 0;
}

// Checks the spelling, not the value: twenty nines pass here although read_unsigned would refuse
// them as too large for 64 bits.
bool is_numeric_forge_id(std::string_view text) {
    return !text.empty() && text.size() <= 20 && text.front() != '0' &&
           all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    return read_unsigned(text);
}

std::optional<std::uint64_t> pipeline_number_from_url(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const std::string_view text = *url;
    std::optional<std::string_view> rest;
    // The first marker in this order that occurs decides, even if no number follows it; the others
    // are not tried after that.
    for (std::string_view marker : {"/pipelines/results/", "/-/pipelines/", "/actions/runs/"}) {
        auto pos = text.find(marker);
        if (pos != std::string_view::npos) {
            rest = text.substr(pos + marker.size());
            break;
        }
    }
    if (!rest) {
        auto build = text.find("/_build/results?");
        if (build == std::string_view::npos) return std::nullopt;
        const std::string_view after =
            text.substr(build + std::string_view("/_build/results?").size());
        // The parameter may stand anywhere in the query: "view=logs&buildId=42&t=1" leaves
        // "42&t=1", and the cut below makes it "42".
        auto id = after.find("buildId=");
        if (id == std::string_view::npos) return std::nullopt;
        rest = after.substr(id + std::string_view("buildId=").size());
    }
    // Ends the number at the next path, query or fragment character: "123/builds" gives 123. An
    // empty number is refused by read_unsigned.
    const std::string_view number = rest->substr(0, rest->find_first_of("/?&#"));
    return read_unsigned(number);
}

std::optional<unsigned> parse_secret_chunk_header(std::string_view text) {
    constexpr std::string_view prefix = "morceaux:";
    if (!text.starts_with(prefix)) return std::nullopt;
    auto count = read_unsigned(text.substr(prefix.size()));
    // "morceaux:3" gives 3, while 0 and 17 are refused. The upper limit also makes the cast to
    // unsigned lossless.
    if (!count || *count < 1 || *count > 16) return std::nullopt;
    return static_cast<unsigned>(*count);
}

AppError device_code_expired_error() {
    return AppError::service("le code a expiré : recommencez la connexion à GitHub");
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The characters RFC 3986 calls unreserved stay as they are. Everything else is escaped
        // byte by byte, so "/" becomes "%2F", a space "%20" and a two-byte letter two escapes.
        if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            // char may be signed; without the cast a byte above 0x7F could give a negative index
            // into kHex.
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

namespace {

// Two ASCII digits at `at`, or -1.
int two_digits(std::string_view text, std::size_t at) {
    // There is no bounds check: the caller makes sure that `at` + 1 is inside the text.
    if (!is_digit(text[at]) || !is_digit(text[at + 1])) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The shape services write, "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z", "+HH:MM",
// "+HHMM" (or "-") or nothing, read at fixed places to what the general reading gives; nothing
// for any other shape, which that reading then takes.
std::optional<std::int64_t> read_common_timestamp(std::string_view t) {
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    const int century = two_digits(t, 0), year = two_digits(t, 2), month = two_digits(t, 5),
              day = two_digits(t, 8), hour = two_digits(t, 11), minute = two_digits(t, 14),
              second = two_digits(t, 17);
    // A refusal here merely passes the text on to parse_timestamp_leniently, so a stricter limit
    // has to be set there to take effect. Month and day must be in range before days_from_civil
    // uses them.
    if (century < 0 || year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    std::size_t at = 19;
    // The fraction is skipped, not rounded: the result is in whole seconds. A dot without digits
    // is left to the lenient reading.
    if (at < t.size() && t[at] == '.') {
        const std::size_t digits = ++at;
        while (at < t.size() && is_digit(t[at])) ++at;
        if (at == digits) return std::nullopt;
    }
    const std::string_view zone = t.substr(at);
    std::int64_t offset = 0;
    // No zone at all reads as UTC, like "Z".
    if (!zone.empty() && zone != "Z") {
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        int zone_hours = -1, zone_minutes = -1;
        if (zone.size() == 6 && zone[3] == ':') {
            zone_hours = two_digits(zone, 1);
            zone_minutes = two_digits(zone, 4);
        } else if (zone.size() == 5) {
            zone_hours = two_digits(zone, 1);
            zone_minutes = two_digits(zone, 3);
        }
        if (zone_hours < 0 || zone_minutes < 0) return std::nullopt;
        offset = zone_hours * 3600 + zone_minutes * 60;
        // A zone ahead of UTC is subtracted: 12:00 at "+02:00" gets the offset -7200, which makes
        // 10:00 UTC.
        if (zone[0] == '+') offset = -offset;
    }
    // Four-digit years: nothing here can overflow.
    const auto days = days_from_civil(century * 100 + year, month, day);
    return *days * 86400 + hour * 3600 + minute * 60 + second + offset;
}

}  // namespace

std::optional<std::int64_t> parse_timestamp(std::string_view text) {
    // Both readings give the same seconds for the common shape, so the first saves time without
    // changing results.
    if (auto common = read_common_timestamp(text)) return common;
    return parse_timestamp_leniently(text);
}

std::optional<std::int64_t> parse_timestamp_leniently(std::string_view text) {
    const auto t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    std::string_view date = text.substr(0, t);
    const std::string_view time = text.substr(t + 1);

    // Year, month and day; the day is everything after the second "-".
    std::string_view parts[3];
    // Fields may have any number of digits: "2024-1-5" works. Because the day takes all that
    // remains, "2024-01-05-x" fails when "05-x" is read as a number. A year written with a minus
    // leaves the first part empty and is refused too.
    for (int i = 0; i < 3; ++i) {
        if (i == 2) {
            parts[i] = date;
            break;
        }
        auto dash = date.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        parts[i] = date.substr(0, dash);
        date.remove_prefix(dash + 1);
    }
    const auto year = read_signed(parts[0]);
    const auto month = read_signed(parts[1]);
    const auto day = read_signed(parts[2]);
    if (!year || !month || !day) return std::nullopt;

    // The clock ends at the first zone character. What follows a "Z" is not looked at, and without
    // a zone the time counts as UTC.
    const auto zone_at = time.find_first_of("Z+-");
    const std::string_view clock = time.substr(0, zone_at);
    const std::string_view zone =
        zone_at == std::string_view::npos ? std::string_view() : time.substr(zone_at);

    const auto colon1 = clock.find(':');
    if (colon1 == std::string_view::npos) return std::nullopt;
    const auto hour = read_signed(clock.substr(0, colon1));
    std::string_view after_hour = clock.substr(colon1 + 1);
    const auto colon2 = after_hour.find(':');
    const auto minute = read_signed(after_hour.substr(0, colon2));
    // Seconds may be missing and then count as 0. Otherwise a further colon and a fraction are cut
    // off: "07.250" reads as 7.
    std::optional<std::int64_t> second = 0;
    if (colon2 != std::string_view::npos) {
        std::string_view third = after_hour.substr(colon2 + 1);
        third = third.substr(0, third.find(':'));
        second = read_signed(third.substr(0, third.find('.')));
    }
    if (!hour || !minute || !second) return std::nullopt;

    std::int64_t offset = 0;
    if (zone.starts_with('+') || zone.starts_with('-')) {
        // Dropping the colons brings "+02:00" and "+0200" to the same digits. "+02" has no
        // minutes, which then stay 0.
        std::string digits;
        for (char c : zone.substr(1)) {
            if (c != ':') digits.push_back(c);
        }
        if (digits.size() < 2) return std::nullopt;
        const auto zone_hours = read_signed(std::string_view(digits).substr(0, 2));
        std::optional<std::int64_t> zone_minutes = 0;
        if (digits.size() >= 4) zone_minutes = read_signed(std::string_view(digits).substr(2, 2));
        if (!zone_hours || !zone_minutes) return std::nullopt;
        offset = *zone_hours * 3600 + *zone_minutes * 60;  // two characters each: no overflow
        if (zone.starts_with('+')) offset = -offset;
    }

    // days_from_civil does not check its month and day arithmetic, so both are limited before the
    // call.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    const auto days = days_from_civil(*year, *month, *day);
    if (!days) return std::nullopt;
    std::int64_t result = 0, h = 0, m = 0;
    // Year, hour, minute and second can be as large as 64 bits allow, so the steps are checked: an
    // hour of 99999999999999999 overflows when multiplied by 3600 and gives nothing.
    if (__builtin_mul_overflow(*days, std::int64_t{86400}, &result) ||
        __builtin_mul_overflow(*hour, std::int64_t{3600}, &h) ||
        __builtin_mul_overflow(*minute, std::int64_t{60}, &m) ||
        __builtin_add_overflow(result, h, &result) || __builtin_add_overflow(result, m, &result) ||
        __builtin_add_overflow(result, *second, &result) ||
        __builtin_add_overflow(result, offset, &result)) {
        return std::nullopt;
    }
    return result;
}

namespace {

// Walks the reference tokens of a JSON pointer from `start`, `step(current, token)` taking one
// (an object member or an array index, digits without a leading zero); nothing when a token is
// badly escaped or does not lead anywhere.
template <class Value, class Step>
std::optional<Value> walk_pointer(Value start, std::string_view pointer, Step step) {
    std::optional<Value> current = start;
    // The empty pointer means the whole value, whereas "/" has one empty token and looks for a
    // member named "".
    if (pointer.empty()) return current;
    if (pointer[0] != '/') return std::nullopt;
    pointer.remove_prefix(1);
    for (;;) {
        const auto slash = pointer.find('/');
        const std::string_view raw = pointer.substr(0, slash);
        std::string escaped;
        std::string_view token = raw;
        // Only a "~" escape needs a copy of the reference token.
        if (raw.find('~') != std::string_view::npos) {
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != '~') {
                    escaped.push_back(raw[i]);
                } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                    // One pass from left to right, so "~01" becomes "~1" and is not decoded again
                    // to "/". The increment steps over the escape's digit.
                    escaped.push_back(raw[++i] == '0' ? '~' : '/');
                } else {
                    return std::nullopt;
                }
            }
            // The token is a view of `escaped`, which lasts until the end of this round, long
            // enough for `step`.
            token = escaped;
        }
        current = step(*current, token);
        if (!current) return std::nullopt;
        if (slash == std::string_view::npos) return current;
        pointer.remove_prefix(slash + 1);
    }
}

std::optional<std::uint64_t> array_index(std::string_view token) {
    // "0" is an index, but "01", "-" and "+1" are not. Testing for digits first matters because
    // read_unsigned alone would accept a "+".
    if (token.empty() || (token.size() > 1 && token[0] == '0') || !all_of(token, is_digit)) {
        return std::nullopt;
    }
    return read_unsigned(token);
}

template <class Value>
std::optional<std::int64_t> timestamp_of(const Value* found) {
    if (found == nullptr || !found->is_string()) return std::nullopt;
    // Declared outside the call because the text may point into it and is still read by
    // parse_timestamp.
    std::string scratch;
    const std::string_view text = trim_unicode(json_text(*found, scratch));
    if (text.empty()) return std::nullopt;
    return parse_timestamp(text);
}

}  // namespace

// The pointer returned leads into `value` itself, so it is good for as long as that tree lives
// unchanged. A missing place gives null.
const Json* value_at_pointer(const Json& value, std::string_view pointer) {
    const auto found = walk_pointer<const Json*>(
        &value, pointer,
        [](const Json* current, std::string_view token) -> std::optional<const Json*> {
            const Json* next = nullptr;
            if (current->is_object()) {
                next = json_member(*current, token);
            } else if (current->is_array()) {
                const auto index = array_index(token);
                // The index comes from the pointer's text, so it is compared with the size before
                // the element is taken.
                if (index && *index < current->size())
                    next = &(*current)[static_cast<std::size_t>(*index)];
            }
            // An optional holding a null pointer would count as found, and the next step would
            // dereference it; hence the change to nothing. A scalar with tokens left over ends
            // here too.
            if (next == nullptr) return std::nullopt;
            return next;
        });
    return found.value_or(nullptr);
}

std::optional<JsonView> value_at_pointer(JsonView value, std::string_view pointer) {
    // Follows the same token rules as the tree form, but carries views by value instead of
    // pointers.
    return walk_pointer<JsonView>(
        value, pointer, [](JsonView current, std::string_view token) -> std::optional<JsonView> {
            if (current.is_object()) return current.member(token);
            if (!current.is_array()) return std::nullopt;
            const auto index = array_index(token);
            if (!index) return std::nullopt;
            return current.element(static_cast<std::size_t>(*index));
        });
}

std::optional<std::int64_t> timestamp_value(const Json* found) {
    return timestamp_of(found);
}
std::optional<std::int64_t> timestamp_value(const std::optional<JsonView>& found) {
    // An empty optional becomes a null pointer, which timestamp_of already answers with nothing.
    return timestamp_of(found ? &*found : nullptr);
}

// Results go to the same index as their pointer, so `found` must be at least as long as
// `pointers`.
void values_at_pointers(const Json& value, std::span<const std::string_view> pointers,
                        std::span<const Json*> found) {
    for (std::size_t i = 0; i < pointers.size(); ++i)
        found[i] = value_at_pointer(value, pointers[i]);
}

void values_at_pointers(JsonView value, std::span<const std::string_view> pointers,
                        std::span<std::optional<JsonView>> found) {
    // The pointers whose first token is a plain member name, matched together in one walk; any
    // other (the whole value, an escaped token, a non-object) goes the single way.
    struct Step {
        std::string_view name, rest;
        std::size_t slot;
        std::optional<JsonView> member;
    };
    // A fixed array spares an allocation; pointers beyond the sixteenth place are looked up one by
    // one, with the same result.
    constexpr std::size_t kMost = 16;
    std::array<Step, kMost> steps;
    std::size_t count = 0;
    const bool object = value.is_object();
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        const std::string_view pointer = pointers[i];
        // The search starts after the leading slash. For "/a/b" it finds 2, so the name is "a" and
        // the rest "/b"; for "/a" it finds nothing and the rest is empty.
        const std::size_t slash = pointer.find('/', 1);
        const std::string_view name =
            pointer.empty()
                ? pointer
                : pointer.substr(1, slash == std::string_view::npos ? slash : slash - 1);
        if (object && count < kMost && pointer.starts_with('/') &&
            name.find('~') == std::string_view::npos) {
            steps[count++] = {
                name, slash == std::string_view::npos ? std::string_view{} : pointer.substr(slash),
                i, std::nullopt};
        } else {
            found[i] = value_at_pointer(value, pointer);
        }
    }
    // With a value that is no object, no step was stored, so members() below is reached for
    // objects alone.
    if (count == 0) return;
    std::string scratch;
    // One walk serves the stored steps together. The inner loop does not stop at a match, because
    // several pointers may begin with the same name.
    for (const auto& [key, member] : value.members()) {
        const std::string_view text = key.text(scratch);
        // A repeated key keeps its last value, as member() does.
        for (std::size_t s = 0; s < count; ++s)
            if (is_json_key(text, steps[s].name)) steps[s].member = member;
    }
    for (std::size_t s = 0; s < count; ++s) {
        const Step& step = steps[s];
        if (!step.member) {
            // Written out so that a slot reused by the caller does not keep an older result.
            found[step.slot] = std::nullopt;
        } else {
            // The rest still begins with "/", so it is a full pointer in its own right, starting
            // from the member.
            found[step.slot] =
                step.rest.empty() ? step.member : value_at_pointer(*step.member, step.rest);
        }
    }
}

std::optional<std::int64_t> timestamp_at(const Json& value, std::string_view pointer) {
    return timestamp_of(value_at_pointer(value, pointer));
}

std::optional<std::int64_t> timestamp_at(JsonView value, std::string_view pointer) {
    const auto found = value_at_pointer(value, pointer);
    return timestamp_of(found ? &*found : nullptr);
}

}  // namespace wrenlock
