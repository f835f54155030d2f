// kelvra hash FILE: the document identity (64 hex digits).
#include <iostream>

#include "cli/subcommand.h"
#include "core/user_error.h"
#include "text/file_hash.h"

namespace {

// Computes the identity of the file at the given path and prints it alone on standard output; a
// failure goes to standard error with the file name and gives exit status 1.
int run_hash(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE");
    const std::string& file = args.positional[0];
    try {
        std::cout << kelvra::text::computeFileHash(std::filesystem::path(file)) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("hash", "hash FILE", "print the document identity (64 hex digits)", {}, run_hash);
