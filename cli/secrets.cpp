// kelvra secrets [--json] | secrets move --to keyring|file: where the data folder keeps its keys
// (the automatic passphrase, AI keys), and the explicit move between the desktop keyring and the
// key file in the folder.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/subcommand.h"
#include "core/paths.h"
#include "storage/secret_home.h"

namespace {

using namespace kelvra;

constexpr const char* kUsage =
    "Usage: kelvra secrets [--json]\n"
    "       kelvra secrets move --to keyring|file\n"
    "Shows where Kelvra keeps this data folder's keys (its automatic encryption passphrase and AI\n"
    "keys): in the desktop keyring or in secrets.sqlite in the data folder (readable only by you).\n"
    "The first run that needs a key records the place; later runs keep to it, and a run that cannot\n"
    "reach it refuses rather than make another key. `move` moves the keys to the other place and\n"
    "records it; the keyring must be reachable (run it in your desktop session). The data folder is\n"
    "$KELVRA_DATA_DIR when set.\n";

const char* place(std::optional<storage::SecretHome> home) {
    if (!home) return "not recorded yet";
    return *home == storage::SecretHome::Keyring ? "the desktop keyring" : "secrets.sqlite in the data folder";
}

int show(bool as_json) {
    const auto dir = core::data_dir();
    auto status = storage::secretHomeStatus(dir);
    if (as_json) {
        std::cout << nlohmann::json{{"dataDir", dir.string()},
                                    {"recorded", status.recorded ? nlohmann::json(storage::secretHomeName(*status.recorded))
                                                                 : nlohmann::json(nullptr)},
                                    {"keyringReachable", status.keyringReachable},
                                    {"keyringItems", status.keyringItems},
                                    {"fileItems", status.fileItems}}
                         .dump(2)
                  << "\n";
        return 0;
    }
    std::cout << "Data folder:     " << dir.string() << "\n"
              << "Keys are kept in " << place(status.recorded) << "\n"
              << "Desktop keyring: "
              << (status.keyringReachable ? std::to_string(status.keyringItems) + " keys" : std::string("not reachable"))
              << "\n"
              << "Key file:        " << status.fileItems << " keys\n";
    return 0;
}

int run_secrets(const std::vector<std::string>& args) {
    bool as_json = false;
    std::string action, to;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--json") {
            as_json = true;
        } else if (a == "--to" && i + 1 < args.size()) {
            to = args[++i];
        } else if (action.empty() && (a == "move" || a == "status")) {
            action = a;
        } else {
            std::cerr << "kelvra secrets: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    if (action != "move") {
        if (!to.empty()) {
            std::cerr << "kelvra secrets: --to belongs to move\n" << kUsage;
            return 2;
        }
        try {
            return show(as_json);
        } catch (const std::exception& e) {
            std::cerr << "kelvra secrets: " << e.what() << "\n";
            return 1;
        }
    }
    if (to != "keyring" && to != "file") {
        std::cerr << "kelvra secrets: move needs --to keyring or --to file\n" << kUsage;
        return 2;
    }
    try {
        auto home = to == "keyring" ? storage::SecretHome::Keyring : storage::SecretHome::File;
        auto moved = storage::moveSecrets(core::data_dir(), home);
        std::cout << "Moved " << moved << " keys; they are kept in " << place(home) << " from now on.\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra secrets: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("secrets", "secrets [--json] | secrets move --to keyring|file",
                  "show where the encryption keys are kept, or move them between keyring and file", run_secrets);
