#pragma once

// An in-process command table holding the reference and merge commands with their services,
// so these tests do not depend on the rest of the program's set-up.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "commands/services.hpp"
#include "core/json.hpp"

namespace wrenlock::fixtures {

class RefsTable {
  public:
    RefsTable()
        : services_(std::make_shared<ServiceRegistry>()),
          table_((add_services(*services_), services_), std::make_shared<Sink>(), command_rows()) {}

    CallAnswer call(const std::string& name, const Json& args) { return table_.call(name, args); }

    // Only the services of the reference and merge commands: the others are refused.
    static void add_services(ServiceRegistry& services) {
        services.add(std::make_shared<ReferenceService>());
        services.add(std::make_shared<HistoryService>());
    }

    // The result of a call that must succeed.
    Json ok(const std::string& name, const Json& args) {
        auto a = call(name, args);
        EXPECT_EQ(a.kind, CallAnswer::Kind::Resolved)
            << name << " " << dump_json(args) << " -> " << dump_json(a.value);
        return a.value;
    }

    // The CommandError code of a call that must fail.
    std::string code(const std::string& name, const Json& args) {
        return error(name, args).value("code", "");
    }

    Json error(const std::string& name, const Json& args) {
        auto a = call(name, args);
        EXPECT_EQ(a.kind, CallAnswer::Kind::Failed)
            << name << " " << dump_json(args) << " -> " << dump_json(a.value);
        return a.kind == CallAnswer::Kind::Failed ? a.value : Json::object();
    }

  private:
    struct Sink : EventSink {
        void emit(std::string_view, const Json&) override {}
    };
    std::shared_ptr<ServiceRegistry> services_;
    CommandTable table_;
};

}  // namespace wrenlock::fixtures
