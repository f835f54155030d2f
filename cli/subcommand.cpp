/*
 * Collects the subcommands that register themselves, turns the words typed after a name into Args,
 * and converts the outcome into an exit status. Registration fills one shared, sorted table during
 * static initialization, and subcommands() exposes that table. run_subcommand then passes the
 * words through read_args, answers --help itself or calls the command, and catches what either of
 * them throws.
 */
#include "cli/subcommand.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace kelvra::cli {

namespace {

// A local static is built on first use. Registrations run from static initializers in several
// source files, whose relative order is not fixed, so a namespace-level vector might not exist yet
// when the first one arrives.
std::vector<Subcommand>& table() {
    static std::vector<Subcommand> t;
    return t;
}

// The long form of a short flag; the flag itself when it has none.
std::string long_form(const std::string& flag) {
    if (flag == "-o") return "--output";
    if (flag == "-h") return "--help";
    if (flag == "-y") return "--yes";
    return flag;
}

// The length test covers "" and "-" and also guards the reads of arg[1]. "-90" is positional, "-o"
// is not.
bool is_positional(const std::string& arg) {
    return arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void print_usage(std::ostream& out, const Subcommand& command) {
    out << "Usage: kelvra " << command.usage << "\n" << command.help;
}

}  // namespace

bool Args::has(const std::string& flag) const { return switches.count(flag) > 0 || options.count(flag) > 0; }

// back() needs a non-empty list. read_args keeps to that by creating an entry only when it has a
// value to push.
std::string Args::value(const std::string& option) const {
    auto it = options.find(option);
    return it == options.end() ? std::string() : it->second.back();
}

// The empty list is static because a reference is returned; it must outlive the call.
const std::vector<std::string>& Args::values(const std::string& option) const {
    static const std::vector<std::string> none;
    auto it = options.find(option);
    return it == options.end() ? none : it->second;
}

// An empty value counts as missing, so --output "" is reported just like no --output at all.
std::string Args::required(const std::string& option) const {
    std::string v = value(option);
    if (v.empty()) throw UsageError("missing " + option);
    return v;
}

void Args::expect_positional(std::size_t count, const char* what) const {
    if (positional.size() != count) throw UsageError(std::string("expected ") + what);
}

Args read_args(const std::vector<std::string>& args, const Flags& flags) {
    Args out;
    std::optional<std::string> mistake;  // the first one; --help anywhere outranks it
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (is_positional(arg)) {
            out.positional.push_back(arg);
            continue;
        }
        const std::string name = long_form(arg);
        if (name == "--help" || contains(flags.switches, name)) {
            out.switches.insert(name);
        } else if (!contains(flags.options, name)) {
            // The word after an unknown option is not skipped, as nothing tells whether it was
            // meant as a value; it is read as an argument of its own.
            if (!mistake) mistake = "unknown option " + arg;
        } else if (i + 1 < args.size()) {
            // Steps over the value, so it is never examined as a flag: in "--output --help" the
            // second word is a file name and no help is shown.
            out.options[name].push_back(args[++i]);
        } else if (!mistake) {
            mistake = arg + " needs a value";
        }
    }
    if (mistake && !out.switches.count("--help")) throw UsageError(*mistake);
    return out;
}

int run_subcommand(const Subcommand& command, const std::vector<std::string>& args) {
    try {
        Args read = read_args(args, command.flags);
        if (read.has("--help")) {
            print_usage(std::cout, command);
            return 0;
        }
        return command.run(read);
    } catch (const UsageError& e) {
        // This handler must stay ahead of the std::exception one. UsageError derives from it and
        // would otherwise end with status 1 and no usage text.
        std::cerr << "kelvra " << command.name << ": " << e.what() << "\n";
        print_usage(std::cerr, command);
        return 2;
    } catch (const std::exception& e) {
        // Such as a data folder that cannot be found: its text, not a crash.
        std::cerr << "kelvra " << command.name << ": " << e.what() << "\n";
        return 1;
    }
}

bool register_subcommand(const Subcommand& command) {
    auto& t = table();
    t.push_back(command);
    // Sorting after each insertion keeps the table in order whatever sequence the files register
    // in. strcmp is needed because < on two const char* would compare addresses.
    std::sort(t.begin(), t.end(), [](const Subcommand& a, const Subcommand& b) { return std::strcmp(a.name, b.name) < 0; });
    return true;
}

const std::vector<Subcommand>& subcommands() { return table(); }

}  // namespace kelvra::cli
