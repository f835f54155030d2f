// kelvra hash FILE: the document identity (64 hex digits).
#include <iostream>

#include "cli/subcommand.h"
#include "core/user_error.h"
#include "text/file_hash.h"

namespace {

int run_hash(const std::vector<std::string>& args) {
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-' && args[0] != "-")) {
        std::cerr << "usage: kelvra hash FILE\n";
        return 2;
    }
    try {
        std::cout << kelvra::text::computeFileHash(std::filesystem::path(args[0])) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << args[0] << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("hash", "hash FILE", "print the document identity (64 hex digits)", run_hash);
