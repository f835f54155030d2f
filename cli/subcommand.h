#pragma once
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kelvra::cli {

// The flags one subcommand accepts, by their long names. Every subcommand also takes --help.
struct Flags {
    std::vector<std::string> switches;  // flags alone: "--json"
    std::vector<std::string> options;   // flags followed by a value, may repeat: "--output"
};

// A subcommand's arguments, read against its Flags.
struct Args {
    std::vector<std::string> positional;                      // in order
    std::set<std::string> switches;                           // those given, by long name
    std::map<std::string, std::vector<std::string>> options;  // every value given, in order

    // A switch given, or an option given at least once.
    bool has(const std::string& flag) const;
    // The option's last value; empty when it was not given.
    std::string value(const std::string& option) const;
    // The option's values in the order given.
    const std::vector<std::string>& values(const std::string& option) const;
    // The option's last value; UsageError "missing OPTION" when it was not given or is empty.
    std::string required(const std::string& option) const;
    // UsageError "expected WHAT" unless there are `count` positional arguments.
    void expect_positional(std::size_t count, const char* what) const;
};

// A mistake in the arguments. The subcommand's runner prints "kelvra NAME: MESSAGE" and the usage
// and ends with status 2. Thrown before the command's work starts (a command's own failure
// handling would take it for a failure).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The one reader of subcommand arguments. Short forms read as their long forms (-o --output,
// -h --help, -y --yes) where the long form is accepted. An option takes the next argument as its
// value, whatever it looks like. "-" alone and "-" followed by a digit ("-90") are positional, as
// is every word not starting with "-". Throws UsageError "unknown option X" (X as typed) or
// "X needs a value" for the first mistake, unless --help was given anywhere: then the result
// holds the --help switch and the mistakes are not reported.
Args read_args(const std::vector<std::string>& args, const Flags& flags);

// The one number reader for argument values: the whole text is a number of type T ("0.5", "-90",
// "+3"; no spaces, no hex), in T's range and finite; nullopt otherwise.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Comma-separated numbers, each read by parse_number ("72,700,100,50"); nullopt when any part,
// an empty one included, is not a number.
inline std::optional<std::vector<double>> parse_numbers(std::string_view text) {
    std::vector<double> numbers;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const auto n = parse_number<double>(text.substr(start, comma - start));  // npos: to the end
        if (!n) return std::nullopt;
        numbers.push_back(*n);
        if (comma == std::string_view::npos) return numbers;
        start = comma + 1;
    }
}

// A `kelvra NAME …` subcommand. Each lives in its own cli/<name>.cpp and registers itself with
// KELVRA_SUBCOMMAND; `kelvra --help` lists them in name order.
struct Subcommand {
    const char* name;
    const char* usage;    // "serve [--port N] [--open FILE.pdf]"
    const char* summary;  // one line
    Flags flags;          // besides --help
    int (*run)(const Args& args);  // returns the exit status; may throw UsageError
    const char* help = "";         // what `NAME --help` prints under the usage line
};

// Runs `command` on the arguments after its name. --help prints the usage and help on stdout
// (status 0); a UsageError prints "kelvra NAME: MESSAGE", the usage and help on stderr (2); an
// exception the command lets through prints "kelvra NAME: what" (1).
int run_subcommand(const Subcommand& command, const std::vector<std::string>& args);

bool register_subcommand(const Subcommand& command);
const std::vector<Subcommand>& subcommands();

}  // namespace kelvra::cli

#define KELVRA_SUBCOMMAND_CAT2(a, b) a##b
#define KELVRA_SUBCOMMAND_CAT(a, b) KELVRA_SUBCOMMAND_CAT2(a, b)
#define KELVRA_SUBCOMMAND(...)                                                                   \
    static const bool KELVRA_SUBCOMMAND_CAT(kelvra_subcommand_, __LINE__) [[maybe_unused]] = \
        ::kelvra::cli::register_subcommand(::kelvra::cli::Subcommand{__VA_ARGS__})
