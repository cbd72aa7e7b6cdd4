#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace wrenlock {

// A stage of git's transfer progress, in git's order; each comes from one progress label.
enum class ProgressStage : std::uint8_t {
    Counting,
    Compressing,
    Receiving,
    Resolving,
    Writing,
    Updating,
};

// The JSON name sent in "remote-progress": "counting", "compressing", ...
std::string_view progress_stage_name(ProgressStage stage);

struct ProgressReport {
    ProgressStage stage;
    std::uint8_t percent;  // 0 to 100
    bool operator==(const ProgressReport&) const = default;
};

// 'Receiving objects:  45% (450/1000)' or 'remote: Counting objects: 100% (12/12), done.';
// none for every other line.
std::optional<ProgressReport> parse_remote_progress(std::string_view line);

// Cuts one stream of git output into lines: CR and LF both end a line, empty lines are
// dropped, and each line is handed on as UTF-8 (invalid sequences replaced). git rewrites a
// progress counter in place with CR, so every update becomes a line of its own.
class RemoteLineSplitter {
  public:
    using Sink = std::function<void(std::string)>;
    explicit RemoteLineSplitter(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    // The end of the stream: a last line without a line break is still delivered.
    void finish();

  private:
    void flush();

    Sink sink_;
    std::string line_;
};

// The credentials the user typed for one network command; used unchanged.
struct CredentialsDto {
    std::string username;
    std::string password;
    bool save = false;
};

// False when the user name or the password holds CR, LF or NUL: such a text would add
// lines of its own to git's credential protocol.
bool credentials_are_safe(const CredentialsDto& credentials);
// The same test for one text (the URL read back before approval).
bool is_credential_line_safe(std::string_view text);

// "url=...\nusername=...\npassword=...\n\n", git's credential input.
std::string credential_approval_input(std::string_view url, const CredentialsDto& credentials);

// A remote URL the user typed: refused when empty, when it starts with '-', when it holds a
// control character, in git's transport::address form, or with a scheme other than ssh,
// git, http, https, file and git+ssh. Not trimmed here.
bool validate_remote_url(std::string_view url);

// The name of the folder a clone creates; refusal is invalidPath. Not trimmed.
std::expected<void, AppError> check_clone_folder_name(std::string_view name);

enum class PullMode : std::uint8_t { Default, Merge };

struct PushRequestDto {
    enum class Kind : std::uint8_t { Current, ForceWithLease, Publish, Tag, DeleteBranch };
    Kind kind = Kind::Current;
    std::string remote;  // publish, tag, deleteBranch
    std::string name;    // the branch (publish, deleteBranch) or the tag (tag)
};

// The names a push request carries go through git's reference-name rules, remote first;
// refusal is invalidName.
std::expected<void, AppError> check_push_request(const PushRequestDto& request);

// The remote whose URL credentials are saved against; none means the one git would use.
std::optional<std::string> push_remote_for_saving(const PushRequestDto& request);

struct CloneRequestDto {
    std::string url;
    std::string parent;
    std::string name;
};

}  // namespace wrenlock
