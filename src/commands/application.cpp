#include "commands/application.hpp"

#include "commands/bindings.hpp"
#include "commands/services.hpp"

namespace wrenlock {

Application::Application(Environment env, std::shared_ptr<EventSink> events)
    : env_(std::move(env)),
      services_(std::make_shared<ServiceRegistry>()),
      table_(std::make_unique<CommandTable>(services_, std::move(events))) {}

std::unique_ptr<Application> Application::create(Environment env,
                                                 std::shared_ptr<EventSink> events) {
    std::unique_ptr<Application> app(new Application(std::move(env), std::move(events)));
    auto& table = *app->table_;
    const auto& e = app->env_;
    install_workspace_commands(table, e);
    install_appearance_commands(table, e);
    install_forge_commands(table, e);
    install_graph_commands(table, e);
    install_commit_commands(table, e);
    install_working_tree_commands(table, e);
    install_reference_commands(table, e);
    install_remote_commands(table, e);
    install_diff_commands(table, e);
    install_merge_commands(table, e);
    install_history_commands(table, e);
    install_operation_commands(table, e);
    install_extras_commands(table, e);
    install_dialog_commands(table, e);
    return app;
}

}  // namespace wrenlock
