/*
 * Checks the TypeScript text generated from the command table, first against the copy committed in
 * the UI sources and then against sample lines. Both tests feed command_rows() to
 * command_contract_typescript(), so a change to a command's keys or types shows up as a text
 * difference.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "commands/command_contract.hpp"

namespace wrenlock {
namespace {

// The UI type-checks its gateways against the committed contract; it must be the table's.
TEST(CommandContract, CommittedFileIsTheTables) {
    // The path is built from the source directory macro, so the test finds the file whatever
    // directory it is started from.
    const std::string path =
        std::string(WRENLOCK_SOURCE_DIR) + "/ui/src/lib/shell/commands.generated.ts";
    // Binary mode keeps line endings as they are on disk, which makes the comparison below exact
    // to the byte.
    std::ifstream in(path, std::ios::binary);
    // Stops here if the file cannot be opened; otherwise the failure would look like a changed
    // table.
    ASSERT_TRUE(in) << path;
    std::ostringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), command_contract_typescript(command_rows()))
        << "the command table changed: run\n"
        << "  build/wrenlock-command-contract > ui/src/lib/shell/commands.generated.ts";
}

TEST(CommandContract, KeysTypesAndOptionalKeys) {
    const auto text = command_contract_typescript(command_rows());
    // Each sample is searched with its newline, so an extra key at the end of a line would break
    // the match. Their order in the output is not checked. An optional key such as commit in
    // file_blame must be shown as both omittable and nullable.
    for (const char* line : {
             "  git_status: Record<string, never>;\n",
             "  startup_progress: { fraction: number; label: string };\n",
             "  report_interface_errors: string | Uint8Array;\n",
             "  create_branch: { path: string; name: string; start: string; switch: boolean };\n",
             "  file_blame: { path: string; commit?: string | null; file: string };\n",
             "  stage_files: { path: string; files: FileSelection };\n",
             "  graph_rows: { path: string; mode: GraphMode; offset: number; limit: number };\n",
             "  stash_apply: { path: string; index: number; id: string; action: \"apply\" | "
             "\"pop\" "
             "| \"drop\" };\n",
             "  apply_conflict_resolution: { path: string; file: string; choices: (\"ours\" | "
             "\"theirs\" | \"both\")[]; fingerprint: string };\n",
             "export type FileSelection = { kind: \"all\" } | { kind: \"paths\"; paths: string[] "
             "};\n",
             "export type LineRef = { hunk: number; line: number } | [number, number];\n",
             // The forge is a named union, the four in their declaration order.
             "export type ForgeKind = \"bitbucket\" | \"gitlab\" | \"github\" | \"azure\";\n",
             "  hosted_repositories: { forge: ForgeKind };\n",
             "  pull_request_builds: { forge: ForgeKind; workspace: string; slug: string; "
             "pullRequest: number; branch: string };\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Declared names without a body are not callable yet.
    EXPECT_EQ(command_contract_typescript({declared("not_built_yet", RunsOn::Task)})
                  .find("not_built_yet"),
              std::string::npos);
}

}  // namespace
}  // namespace wrenlock
