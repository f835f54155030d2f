// kelvra: the command-line tools and browser mode; `kelvra [FILE.pdf]` hands over to the window.
// Built twice: as `kelvra-tools` with every subcommand, and with KELVRA_CLI_FRONT as `kelvra`, the
// small front that runs the quick subcommands itself and hands the rest over (cli/handover.h).
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/handover.h"
#include "cli/subcommand.h"
#include "core/settings.h"
#include "host_bridge/app_state.h"

namespace {

#ifndef KELVRA_CLI_FRONT
void print_help() {
    const auto& s = kelvra::core::settings();
    std::cout << s.description << " " << s.version << "\n\nUsage:\n";
    auto row = [](const std::string& usage, const std::string& summary) {
        std::cout << "  kelvra " << std::left << std::setw(40) << usage << " " << summary << "\n";
    };
    row("[FILE.pdf]", "open the desktop window (and FILE)");
    for (const auto& c : kelvra::cli::subcommands()) row(c.usage, c.summary);
    row("--version", "print the version");
    row("--help", "print this help");
    std::cout << "\nEnvironment: KELVRA_DATA_DIR (data folder), KELVRA_AI_SERVICE_URL, KELVRA_ACCOUNT_URL,\n"
                 "KELVRA_PROVIDER_URL, KELVRA_UPDATE_URL (service addresses).\n";
}

// The window's argument is a file: an existing path, or a PDF name (the window reports a missing
// one). Any other word after `kelvra` is a mistyped command, not a file to show.
bool may_name_a_file(const std::string& arg) {
    std::error_code ec;
    return kelvra::host_bridge::has_pdf_suffix(arg) || std::filesystem::exists(arg, ec);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        std::string cmd = argv[1];
        if (cmd == "--version" || cmd == "-V") {
            std::cout << kelvra::core::settings().product_name << " " << kelvra::core::settings().version << "\n";
            return 0;
        }
        for (const auto& c : kelvra::cli::subcommands())
            if (cmd == c.name) return kelvra::cli::run_subcommand(c, std::vector<std::string>(argv + 2, argv + argc));
#ifdef KELVRA_CLI_FRONT
        // Help, another subcommand, an option or a word that may be a file: the tools program
        // knows every subcommand and decides. A PDF's name goes straight to the window.
        if (!kelvra::host_bridge::has_pdf_suffix(cmd)) return kelvra::cli::hand_over(kelvra::cli::kToolsProgram, argv);
#else
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            print_help();
            return 0;
        }
        if (cmd.size() > 1 && cmd[0] == '-') {
            std::cerr << "kelvra: unknown option " << cmd << "\n";
            print_help();
            return 2;
        }
        if (!may_name_a_file(cmd)) {
            std::cerr << "kelvra: Unknown command '" << cmd << "'. Run 'kelvra --help' for the list of commands.\n";
            return 2;
        }
#endif
    }
    return kelvra::cli::hand_over(kelvra::cli::kDesktopProgram, argv);
}
