#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlock {

// The error-tracking client of the interface's reports. The program configures none; a client
// is active only once one is installed here (the test bridge installs a recording one).
class ErrorReportingClient {
  public:
    virtual ~ErrorReportingClient() = default;
    virtual std::optional<std::string> dsn() const = 0;
    virtual std::optional<std::string> release() const = 0;
    virtual std::optional<std::string> environment() const = 0;
    // Hands over one envelope as raw bytes for delivery; never waits for it.
    virtual void send_envelope(std::string bytes) = 0;
};

class ErrorReporting {
  public:
    static void install(std::shared_ptr<ErrorReportingClient> client);
    static std::shared_ptr<ErrorReportingClient> current();
};

// The user's home folder: HOME when set and not empty, else the password database's entry;
// read afresh each time, its bytes decoded as UTF-8 with replacement.
std::optional<std::string> home_folder();

// The home folder with trailing slashes and backslashes trimmed: with backslashes turned into
// slashes, then as written; texts under 2 bytes dropped, a duplicate kept once.
std::vector<std::string> sensitive_texts(std::string_view home);
// Each text holding a backslash, with every backslash doubled (its form inside JSON text).
std::vector<std::string> escaped_variants(const std::vector<std::string>& texts);
// Replaces each occurrence of each needle, in order, by "~", unless a letter, digit, '-', '.'
// or '_' follows it (then it only begins a longer name).
std::string redact_report(std::string_view text, const std::vector<std::string>& needles);

// What leaves the machine for a report: non-UTF-8 bytes as they are; text with the home
// folder in its three forms replaced and the credentials of URLs removed.
std::string redact_envelope(std::string bytes, const std::optional<std::string>& home);

}  // namespace wrenlock
