#pragma once
// `kelvra ARGS` run as a user runs it, for the command-line tests: a data folder of the test's own
// and no session bus (so no desktop keyring answers).
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace kelvra::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A folder of the test's own: `data` (made empty) for run_kelvra, the test's files beside it.
struct CliFolder {
    TempDir root;
    std::filesystem::path data = root.path() / "data";
    CliFolder() { std::filesystem::create_directory(data); }
};

// `env` is put before the command as it stands ("KELVRA_AI_SERVICE_URL='…'"); stderr is kept
// beside `data`.
inline Outcome run_kelvra(const std::filesystem::path& data, const std::string& args, const std::string& env = "") {
    const std::filesystem::path err = data.parent_path() / "stderr.txt";
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR KELVRA_DATA_DIR='" + data.string() +
                                "' " + env + " '" KELVRA_EXE "' " + args + " 2>'" + err.string() + "'";
    Outcome o;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
        const int status = pclose(p);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    o.err = file_text(err);
    return o;
}

}  // namespace kelvra::test
