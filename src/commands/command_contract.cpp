#include "commands/command_contract.hpp"

#include <set>

namespace wrenlock {

namespace {

// A key that is a plain identifier stays bare; anything else is quoted.
std::string property_name(const std::string& key) {
    bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (char c : key)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '$');
    return plain ? key : "\"" + key + "\"";
}

}  // namespace

std::string command_contract_typescript(const std::vector<CommandRow>& rows) {
    std::string named;
    std::set<std::string> seen;
    std::string commands;
    for (const auto& row : rows) {
        if (!row.invoke) continue;
        if (row.whole_payload) {
            commands += "  " + row.name + ": string | Uint8Array;\n";
            continue;
        }
        std::string object;
        for (const auto& a : row.args) {
            for (const auto& [name, shape] : a.type.named)
                if (seen.insert(name).second)
                    named += "export type " + name + " = " + shape + ";\n";
            if (!object.empty()) object += "; ";
            object += property_name(a.key) + (a.optional ? "?: " : ": ") + a.type.text +
                      (a.optional ? " | null" : "");
        }
        // An empty object type would accept any value but null: say there are no keys.
        commands += "  " + row.name + ": " +
                    (object.empty() ? "Record<string, never>" : "{ " + object + " }") + ";\n";
    }
    std::string out =
        "// Generated from the back end's command table (src/commands/command_rows.cpp) by\n"
        "// build/wrenlock-command-contract; do not edit. Regenerate with\n"
        "//   build/wrenlock-command-contract > ui/src/lib/shell/commands.generated.ts\n"
        "\n";
    out += named;
    if (!named.empty()) out += "\n";
    out += "// Every command's argument object.\nexport interface CommandArgs {\n";
    out += commands;
    out += "}\n\nexport type CommandName = keyof CommandArgs;\n";
    return out;
}

}  // namespace wrenlock
