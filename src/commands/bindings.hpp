/*
 * Declares the binding functions of the command subsystems, one for each area. They share one
 * signature, so a caller can run them in turn with the same two arguments: the command table,
 * which they may change, and the environment, which they only read. They return nothing, so a
 * caller cannot learn from a result whether a binding succeeded.
 */
#pragma once

#include "commands/command_table.hpp"
#include "commands/environment.hpp"

namespace wrenlock {

// Each subsystem registers its shared services and binds its commands.
void install_working_tree_commands(CommandTable& table, const Environment& env);
void install_graph_commands(CommandTable& table, const Environment& env);
void install_commit_commands(CommandTable& table, const Environment& env);
void install_reference_commands(CommandTable& table, const Environment& env);
void install_history_commands(CommandTable& table, const Environment& env);
void install_merge_commands(CommandTable& table, const Environment& env);
void install_operation_commands(CommandTable& table, const Environment& env);
void install_diff_commands(CommandTable& table, const Environment& env);
void install_workspace_commands(CommandTable& table, const Environment& env);
void install_dialog_commands(CommandTable& table, const Environment& env);
void install_appearance_commands(CommandTable& table, const Environment& env);
void install_remote_commands(CommandTable& table, const Environment& env);
void install_extras_commands(CommandTable& table, const Environment& env);
void install_forge_commands(CommandTable& table, const Environment& env);

}  // namespace wrenlock
