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

// Reports where a data folder's keys are kept, or moves them between the keyring and the key file.
// run_secrets picks the action from the optional positional argument and checks the options that
// go with it; show prints the status, and the move is left to the storage layer. place supplies
// the wording for a location to both, so the status text and the message after a move name it
// alike.
constexpr const char* kHelp =
    "Shows where Kelvra keeps this data folder's keys (its automatic encryption passphrase and AI\n"
    "keys): in the desktop keyring or in secrets.sqlite in the data folder (readable only by you).\n"
    "The first run that needs a key records the place; later runs keep to it, and a run that cannot\n"
    "reach it refuses rather than make another key. `move` moves the keys to the other place and\n"
    "records it; the keyring must be reachable (run it in your desktop session). The data folder is\n"
    "$KELVRA_DATA_DIR when set.\n";

// Takes an optional because a folder may have no recorded place yet; a plain SecretHome, as
// run_secrets passes after a move, converts to it implicitly.
const char* place(std::optional<storage::SecretHome> home) {
    if (!home) return "not recorded yet";
    return *home == storage::SecretHome::Keyring ? "the desktop keyring" : "secrets.sqlite in the data folder";
}

int show(bool as_json) {
    const auto dir = core::data_dir();
    auto status = storage::secret_home_status(dir);
    if (as_json) {
        // Both arms of the conditional are wrapped in json because they need a common type. An
        // unrecorded place becomes null, so the "recorded" key is present either way.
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

int run_secrets(const cli::Args& args) {
    if (args.positional.size() > 1) throw cli::UsageError("expected at most one action");
    // No argument means "status", and the word itself is accepted too, so both spellings take the
    // same branch.
    const std::string action = args.positional.empty() ? "status" : args.positional[0];
    const std::string to = args.value("--to");
    if (action == "status") {
        // Rejected rather than ignored, so that someone who leaves out the word move gets an error
        // and not a status report that looks like success.
        if (args.has("--to")) throw cli::UsageError("--to belongs to move");
        return show(args.has("--json"));
    }
    if (action != "move") throw cli::UsageError("unknown action " + action);
    // Compared exactly, so "Keyring" is refused. This check must stay ahead of the next line,
    // which treats anything other than "keyring" as the file.
    if (to != "keyring" && to != "file") throw cli::UsageError("move needs --to keyring or --to file");
    auto home = to == "keyring" ? storage::SecretHome::Keyring : storage::SecretHome::File;
    // Errors are not caught here: if the move throws, the success message below is skipped and the
    // exception goes to the caller.
    auto moved = storage::move_secrets(core::data_dir(), home);
    std::cout << "Moved " << moved << " keys; they are kept in " << place(home) << " from now on.\n";
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("secrets", "secrets [--json] | secrets move --to keyring|file",
                  "show where the encryption keys are kept, or move them between keyring and file", {{"--json"}, {"--to"}},
                  run_secrets, kHelp);
