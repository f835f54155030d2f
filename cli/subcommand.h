#pragma once
#include <string>
#include <vector>

namespace kelvra::cli {

// A `kelvra NAME …` subcommand. Each lives in its own cli/<name>.cpp and registers itself with
// KELVRA_SUBCOMMAND; `kelvra --help` lists them in name order.
struct Subcommand {
    const char* name;
    const char* usage;    // "serve [--port N] [--open FILE.pdf]"
    const char* summary;  // one line
    int (*run)(const std::vector<std::string>& args);  // args after the name; returns the exit status
};

bool register_subcommand(const Subcommand& command);
const std::vector<Subcommand>& subcommands();

}  // namespace kelvra::cli

#define KELVRA_SUBCOMMAND_CAT2(a, b) a##b
#define KELVRA_SUBCOMMAND_CAT(a, b) KELVRA_SUBCOMMAND_CAT2(a, b)
#define KELVRA_SUBCOMMAND(...)                                                                   \
    static const bool KELVRA_SUBCOMMAND_CAT(kelvra_subcommand_, __LINE__) [[maybe_unused]] = \
        ::kelvra::cli::register_subcommand(::kelvra::cli::Subcommand{__VA_ARGS__})
