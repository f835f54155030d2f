/*
 * Moves whole files between disk and memory in binary mode and reports stream failures as
 * UserError.
 */
#include "cli/input_file.h"

#include <fstream>
#include <iterator>

#include "core/user_error.h"

namespace kelvra::cli {

std::shared_ptr<const std::vector<std::uint8_t>> read_input_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("The file cannot be read");
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw UserError("The file cannot be read");
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

void write_output_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows in the check below, which also covers a
    // failed open or write.
    out.close();
    if (!out) throw UserError("The file cannot be written: " + path);
}

}  // namespace kelvra::cli
