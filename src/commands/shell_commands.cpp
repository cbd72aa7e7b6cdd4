/*
 * Serves the interface's own needs: startup progress, the error reporting configuration, update
 * support and the forwarding of error envelopes. Startup and error reporting may both be absent,
 * in which case their commands quietly answer null. UpdatesSupport, in contrast, is fetched as a
 * regular service.
 */
#include <memory>
#include <string>

#include "application/error_reporting.hpp"
#include "application/startup.hpp"
#include "commands/command_bodies.hpp"
#include "commands/services.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kEnvelopeExpected = "enveloppe Sentry attendue";

}  // namespace

CommandOutcome startup_progress_command(const Call& call, double fraction,
                                        const std::string& label) {
    // Without a Startup service there is nothing to update, and the call still succeeds.
    if (auto* startup = call.optional_service<Startup>()) startup->progress(fraction, label);
    return Json(nullptr);
}

CommandOutcome startup_ready_command(const Call& call) {
    if (auto* startup = call.optional_service<Startup>()) startup->finish();
    return Json(nullptr);
}

CommandOutcome error_reporting_config_command(const Call&) {
    const auto client = ErrorReporting::current();
    if (!client) return Json(nullptr);
    auto dsn = client->dsn();
    auto release = client->release();
    auto environment = client->environment();
    // All three values or none: a configuration with one of them missing is answered with null,
    // never sent in part.
    if (!dsn || !release || !environment) return Json(nullptr);
    Json config = Json::object();
    config["dsn"] = std::move(*dsn);
    config["release"] = std::move(*release);
    config["environment"] = std::move(*environment);
    return config;
}

CommandOutcome updates_supported_command(const Call& call) {
    return Json(call.service<UpdatesSupport>().supported);
}

// Its payload is the envelope itself, text or bytes, not an object of keys.
CommandRow report_interface_errors_row() {
    CommandRow row{"report_interface_errors", RunsOn::Main, {}, {}, {}, {}};
    row.invoke = [](const Call&,
                    const Json& payload) -> std::expected<CommandOutcome, std::string> {
        const auto client = ErrorReporting::current();
        // Tested before the payload is looked at, so with no client even a payload of the wrong
        // type gets null.
        if (!client) return Json(nullptr);
        std::string bytes;
        if (payload.is_string()) {
            bytes = payload.get<std::string>();
        } else if (payload.is_binary()) {
            const auto& b = payload.get_binary();
            bytes.assign(b.begin(), b.end());
        } else {
            // This is the outer error, a plain string about the argument, not a failed
            // CommandOutcome.
            return std::unexpected(std::string(kEnvelopeExpected));
        }
        // Redaction comes before sending, so the client only receives the redacted envelope.
        client->send_envelope(redact_envelope(std::move(bytes), home_folder()));
        return Json(nullptr);
    };
    // Marks the row as taking the payload itself, to match an invoke that reads no keys.
    row.whole_payload = true;
    return row;
}

}  // namespace wrenlock
