#include "cli/subcommand.h"

#include <algorithm>
#include <cstring>

namespace kelvra::cli {

namespace {
std::vector<Subcommand>& table() {
    static std::vector<Subcommand> t;
    return t;
}
}  // namespace

bool register_subcommand(const Subcommand& command) {
    auto& t = table();
    t.push_back(command);
    std::sort(t.begin(), t.end(), [](const Subcommand& a, const Subcommand& b) { return std::strcmp(a.name, b.name) < 0; });
    return true;
}

const std::vector<Subcommand>& subcommands() { return table(); }

}  // namespace kelvra::cli
