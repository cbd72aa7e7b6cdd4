/*
 * Extends the argument decoder with two types of the forge commands: the product enum and the
 * record of a new pull request. Each ArgDecoder specialization pairs decode, which checks incoming
 * Json, with script_type, which describes the accepted shape to the script side. The two halves
 * have to agree, so a change to one needs the same change in the other.
 */
#pragma once

#include "commands/arguments.hpp"
#include "forge/records.hpp"
#include "forge/sign_in.hpp"

namespace wrenlock {

// Both decode and script_type read this table, so an added entry reaches the accepted names and
// the script type together.
inline constexpr std::pair<const char*, AtlassianProduct> kAtlassianProductNames[] = {
    {"jira", AtlassianProduct::Jira},
    {"bitbucket", AtlassianProduct::Bitbucket},
    {"gitlab", AtlassianProduct::Gitlab},
    {"azure", AtlassianProduct::Azure}};
template <>
struct ArgDecoder<AtlassianProduct> {
    static std::expected<AtlassianProduct, std::string> decode(const Json& j) {
        return decode_enum<AtlassianProduct>(j,
                                             EnumNames<AtlassianProduct>(kAtlassianProductNames));
    }
    static ScriptType script_type() {
        return enum_script_type<AtlassianProduct>(
            EnumNames<AtlassianProduct>(kAtlassianProductNames));
    }
};

// The `pullRequest` argument of create_pull_request: every key required except `draft`
// (false when absent; null is not a boolean, so it is refused like any other mismatch).
template <>
struct ArgDecoder<NewPullRequestDto> {
    static std::expected<NewPullRequestDto, std::string> decode(const Json& j) {
        // The object check comes first, so the field reads below can rely on having an object with
        // keys.
        if (auto ok = expect_object(j, "struct NewPullRequestDto"); !ok) {
            return std::unexpected(ok.error());
        }
        NewPullRequestDto dto;
        // Fields are decoded in turn and the first failure ends the work. If both title and
        // reviewers are wrong, only the title's message is returned.
        auto title = decode_field<std::string>(j, "title");
        if (!title) return std::unexpected(title.error());
        auto description = decode_field<std::string>(j, "description");
        if (!description) return std::unexpected(description.error());
        auto source = decode_field<std::string>(j, "sourceBranch");
        if (!source) return std::unexpected(source.error());
        auto destination = decode_field<std::string>(j, "destinationBranch");
        if (!destination) return std::unexpected(destination.error());
        auto reviewers = decode_field<std::vector<std::string>>(j, "reviewers");
        if (!reviewers) return std::unexpected(reviewers.error());
        auto close = decode_field<bool>(j, "closeSourceBranch");
        if (!close) return std::unexpected(close.error());
        bool draft = false;
        if (json_member(j, "draft")) {
            auto given = decode_field<bool>(j, "draft");
            if (!given) return std::unexpected(given.error());
            draft = *given;
        }
        // The record is filled only after every field has decoded, so a failure cannot hand back a
        // half-filled one.
        dto.title = std::move(*title);
        dto.description = std::move(*description);
        dto.source_branch = std::move(*source);
        dto.destination_branch = std::move(*destination);
        dto.reviewers = std::move(*reviewers);
        dto.close_source_branch = *close;
        dto.draft = draft;
        return dto;
    }
    static ScriptType script_type() {
        // Written by hand to mirror the keys read in decode, with `draft?` as the one optional
        // key. Nothing ties this text to the struct, so a key renamed or added above must be
        // edited here too.
        return named_script_type("NewPullRequest",
                                 "{ title: string; description: string; sourceBranch: string; "
                                 "destinationBranch: string; reviewers: string[]; "
                                 "closeSourceBranch: boolean; draft?: boolean }");
    }
};

}  // namespace wrenlock
