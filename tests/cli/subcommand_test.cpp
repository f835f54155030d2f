// The subcommands' one argument reader and runner: what each argument is read as, the one wording
// for mistakes, and the exit statuses (0 for --help, 2 for a mistake, 1 for a failure).
#include "cli/subcommand.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

using kelvra::cli::Args;
using kelvra::cli::Flags;

namespace {

using Values = std::map<std::string, std::vector<std::string>>;

// Checks the path of a subcommand's arguments: read_args sorts them into positionals, switches and
// options, the number parsers read their values, and run_subcommand turns the outcome into output
// and an exit status. Mistakes travel as UsageError, whose text is compared in full. The runner is
// tried on a small demo command with the standard streams captured, so no real subcommand is
// needed. Each ReadCase row describes either a successful reading or one error.
struct ReadCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::set<std::string> switches;
    Values options;
    std::string error;  // the UsageError's text; empty when the arguments are read
};

// The first set holds switches, which stand alone, and the second holds options, which take the
// next argument. --help is in neither, yet it is accepted.
const Flags kFlags{{"--json", "--yes"}, {"--output", "--box"}};

TEST(ReadArgs, ReadsEachArgumentAsItsKindOrNamesTheFirstMistake) {
    const ReadCase cases[] = {
        {"positional and switch", {"a.pdf", "--json", "b.pdf"}, {"a.pdf", "b.pdf"}, {"--json"}, {}, ""},
        {"option takes the next argument", {"--output", "out.pdf"}, {}, {}, {{"--output", {"out.pdf"}}}, ""},
        {"repeated option keeps every value in order",
         {"--box", "1,2,3,4,5", "a.pdf", "--box", "2,0,0,1,1"},
         {"a.pdf"},
         {},
         {{"--box", {"1,2,3,4,5", "2,0,0,1,1"}}},
         ""},
        {"short forms read as long forms", {"-o", "x.pdf", "-y", "-h"}, {}, {"--yes", "--help"}, {{"--output", {"x.pdf"}}}, ""},
        {"negative number and dash are positional", {"f.pdf", "-90", "-"}, {"f.pdf", "-90", "-"}, {}, {}, ""},
        {"a value may look like a flag", {"-o", "-h", "--box", "--json"}, {}, {}, {{"--output", {"-h"}}, {"--box", {"--json"}}}, ""},
        {"unknown long flag", {"a.pdf", "--jsn"}, {}, {}, {}, "unknown option --jsn"},
        {"unknown short flag as typed", {"-x"}, {}, {}, {}, "unknown option -x"},
        {"flag with a value attached", {"--output=x.pdf"}, {}, {}, {}, "unknown option --output=x.pdf"},
        {"no end-of-options marker", {"--", "-file"}, {}, {}, {}, "unknown option --"},
        {"option at the end without its value", {"a.pdf", "--box"}, {}, {}, {}, "--box needs a value"},
        {"short option without its value, as typed", {"-o"}, {}, {}, {}, "-o needs a value"},
        {"the first mistake is named", {"--bogus", "--output"}, {}, {}, {}, "unknown option --bogus"},
        {"--help anywhere outranks mistakes", {"--bogus", "-h"}, {}, {"--help"}, {}, ""},
        {"--help taken as a value does not", {"--bogus", "--box", "--help"}, {}, {}, {}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Either outcome is checked: a row that expects an error but is read fails on the next
            // line, and a row that expects none but throws fails in the handler.
            Args a = kelvra::cli::read_args(c.args, kFlags);
            EXPECT_EQ(c.error, "") << "read without a mistake";
            EXPECT_EQ(a.positional, c.positional);
            // Switches are stored under their long names, so "-y" is found as "--yes".
            EXPECT_EQ(a.switches, c.switches);
            EXPECT_EQ(a.options, c.options);
        } catch (const kelvra::cli::UsageError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(ReadArgs, ShortFormsOnlyWhereTheLongFormIsAccepted) {
    // With nothing declared, "-o" has no long form to stand for and must be reported as typed, not
    // as "--output".
    const Flags none;
    for (const char* flag : {"-o", "-y", "--json"}) {
        SCOPED_TRACE(flag);
        try {
            // The extra "x" gives "-o" something to take as a value, so a missing value cannot be
            // the reason for the refusal.
            kelvra::cli::read_args({flag, "x"}, none);
            ADD_FAILURE() << "accepted";
        } catch (const kelvra::cli::UsageError& e) {
            // Building a std::string makes this a comparison of text and not of two pointers.
            EXPECT_EQ(e.what(), std::string("unknown option ") + flag);
        }
    }
    EXPECT_TRUE(kelvra::cli::read_args({"-h"}, none).has("--help"));  // every subcommand takes --help
}

TEST(ReadArgs, ValueIsTheLastGivenAndRequiredRefusesAMissingOne) {
    // Both spellings fill the same list in order, first.pdf then last.pdf, and value() returns the
    // last entry.
    Args a = kelvra::cli::read_args({"-o", "first.pdf", "--output", "last.pdf", "in.pdf"}, kFlags);
    EXPECT_EQ(a.value("--output"), "last.pdf");
    EXPECT_EQ(a.required("--output"), "last.pdf");
    // value() answers an absent option with an empty string; required() below is the one that
    // throws.
    EXPECT_EQ(a.value("--box"), "");
    EXPECT_TRUE(a.values("--box").empty());
    EXPECT_FALSE(a.has("--box"));
    EXPECT_THROW(a.required("--box"), kelvra::cli::UsageError);
    EXPECT_NO_THROW(a.expect_positional(1, "one FILE.pdf"));
    try {
        // Only in.pdf is positional, since the other arguments are options and their values. The
        // phrase passed here becomes the message after "expected ".
        a.expect_positional(2, "FILE.pdf and DEGREES");
        ADD_FAILURE() << "accepted one positional argument for two";
    } catch (const kelvra::cli::UsageError& e) {
        EXPECT_STREQ(e.what(), "expected FILE.pdf and DEGREES");
    }
}

TEST(ParseNumber, TakesTheWholeTextAsOneFiniteNumberInRange) {
    using kelvra::cli::parse_number;
    EXPECT_EQ(parse_number<double>("0.5"), 0.5);
    // A leading plus is accepted, but only one sign: "+-3" is refused below.
    EXPECT_EQ(parse_number<double>("+3"), 3.0);
    EXPECT_EQ(parse_number<double>("-1e2"), -100.0);
    EXPECT_EQ(parse_number<int>("-90"), -90);
    EXPECT_EQ(parse_number<int>("65535"), 65535);
    // Covers spaces on either side, trailing text, hexadecimal, a decimal comma, and values that
    // are not finite. "1e999" looks like a number but is beyond the range of a double.
    for (const char* bad : {"", "+", "1x", " 1", "1 ", "0x10", "+-3", "nan", "inf", "-inf", "1e999", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_number<double>(bad));
    }
    // The first two lie one step outside the 32-bit range of -2147483648 to 2147483647. "90.0" and
    // "1e2" are whole numbers in value, but an int must also be written as one.
    for (const char* bad : {"2147483648", "-2147483649", "1.5", "90.0", "1e2", "abc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_number<int>(bad));
    }
}

TEST(ParseNumbers, ReadsEveryCommaSeparatedPartOrNothing) {
    using kelvra::cli::parse_numbers;
    EXPECT_EQ(parse_numbers("72,700.5,-3,+1e2"), (std::vector<double>{72, 700.5, -3, 100}));
    EXPECT_EQ(parse_numbers("4"), (std::vector<double>{4}));
    // One bad part discards the whole list, even after good ones as in "1,x". A comma at either
    // end leaves an empty part, which is no number.
    for (const char* bad : {"", ",", "1,", ",1", "1,,2", "1, 2", "1;2", "1,nan", "1,x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_numbers(bad));
    }
}

// std::cout and std::cerr into strings for one scope.
struct CapturedOutput {
    // Must stay ahead of the two pointers below: members are initialised in the order of
    // declaration, and the buffers have to exist before the streams are pointed at them.
    std::ostringstream out, err;
    // rdbuf() with an argument installs the new buffer and returns the previous one, which is kept
    // for the destructor.
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    CapturedOutput() = default;
    // A copy would put the old buffers back at its own end, while the original was still
    // capturing.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Runs on every way out of the scope, exceptions included. The string buffers are destroyed
    // only after this body, so the streams never point at a dead buffer.
    ~CapturedOutput() {
        std::cout.rdbuf(old_out);
        std::cerr.rdbuf(old_err);
    }
};

// A subcommand whose run behaves as its one positional argument says.
int run_demo(const Args& args) {
    // Has to come first, because it guarantees that positional[0] exists.
    args.expect_positional(1, "one WORD");
    const std::string& word = args.positional[0];
    // An ordinary exception is a failure: status 1 and the message alone. The UsageError on the
    // next line is a mistake: status 2 and the usage text after the message.
    if (word == "fail") throw std::runtime_error("the disk is full");
    if (word == "mistake") throw kelvra::cli::UsageError("WORD must not be mistake");
    std::cout << "ran " << word << (args.has("--json") ? " as json" : "") << "\n";
    return 0;
}

// The synopsis and the closing help text together form the usage that the test expects.
const kelvra::cli::Subcommand kDemo{"demo", "demo WORD [--json]", "a test", {{"--json"}, {}}, run_demo, "More help.\n"};

TEST(RunSubcommand, ExitStatusAndWordingForHelpMistakesAndFailures) {
    // The same text serves both ends: --help prints it to standard output, a mistake appends it to
    // its message on standard error.
    const std::string usage = "Usage: kelvra demo WORD [--json]\nMore help.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"word", "--json"}, 0, "ran word as json\n", ""},
        {{"--help"}, 0, usage, ""},
        {{"-h", "--bogus"}, 0, usage, ""},
        {{"word", "--jsn"}, 2, "", "kelvra demo: unknown option --jsn\n" + usage},
        {{"word", "--json", "more"}, 2, "", "kelvra demo: expected one WORD\n" + usage},
        {{"mistake"}, 2, "", "kelvra demo: WORD must not be mistake\n" + usage},
        {{"fail"}, 1, "", "kelvra demo: the disk is full\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A fresh capture for each row, so the output of one cannot leak into the next.
        CapturedOutput captured;
        const int status = kelvra::cli::run_subcommand(kDemo, c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(captured.out.str(), c.out);
        EXPECT_EQ(captured.err.str(), c.err);
    }
}

}  // namespace
