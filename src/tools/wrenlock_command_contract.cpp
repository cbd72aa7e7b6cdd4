// Prints the UI's command contract generated from the command table.
#include <cstdio>

#include "commands/command_contract.hpp"

int main() {
    const auto text = wrenlock::command_contract_typescript(wrenlock::command_rows());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
