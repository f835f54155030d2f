// kelvra wipe: erases everything Kelvra keeps on this machine.
#include <unistd.h>

#include <iostream>
#include <string>

#include "cli/subcommand.h"
#include "core/paths.h"
#include "storage/data_wiper.h"
#include "storage/kv_store.h"
#include "storage/storage.h"

namespace {

using namespace kelvra;

// Returns 0 only when the wipe reports success; a declined prompt and a failed wipe both return 1.
// The confirmation comes before the store is opened, so declining touches no data.
int run_wipe(const cli::Args& args) {
    args.expect_positional(0, "options only");
    const std::filesystem::path dir = core::data_dir();
    if (!args.has("--yes")) {
        // Without a terminal nobody can read the question, so a piped "y" is not taken as consent.
        // Scripts have to pass --yes.
        if (!isatty(STDIN_FILENO))
            throw cli::UsageError("refusing to wipe without --yes when standard input is not a terminal");
        std::cout << "This will permanently delete ALL your Kelvra data in " << dir.string()
                  << ", including saved annotations, cached documents, API keys and settings.\n"
                     "This action cannot be undone! Continue? [y/N] "
                  << std::flush;
        std::string answer;
        // At end of input the answer stays empty and counts as no. The match is exact: "Yes" or "y
        // " also declines.
        std::getline(std::cin, answer);
        if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES") {
            std::cout << "Nothing was deleted.\n";
            return 1;
        }
    }
    // Has to outlive the store below, which is why it is declared first.
    storage::KvStore kv(dir / "local-storage.sqlite");
    storage::Storage store(dir, kv, nullptr);
    auto result = storage::DataWiper(store).wipeAllUserData();
    std::string cleared;
    // Puts the separator before every name but the first: "a" and "b" become "a, b".
    for (const auto& s : result.clearedStorages) cleared += (cleared.empty() ? "" : ", ") + s;
    std::cout << "Removed " << result.totalItemsRemoved << " items from " << (cleared.empty() ? "nothing" : cleared)
              << "\n";
    // Errors are listed after the count because a wipe can remove some items and fail on others.
    // The exit status follows result.success, not whether this list is empty.
    for (const auto& e : result.errors) std::cerr << "kelvra wipe: " << e << "\n";
    return result.success ? 0 : 1;
}

}  // namespace

KELVRA_SUBCOMMAND("wipe", "wipe [--yes]", "delete all local Kelvra data (asks first without --yes)", {{"--yes"}, {}},
                  run_wipe,
                  "Permanently deletes all Kelvra data on this machine: stored PDFs, annotations,\n"
                  "caches, settings, the automatic encryption key and saved API keys.\n"
                  "Without --yes it asks first. The data folder is $KELVRA_DATA_DIR when set.\n");
