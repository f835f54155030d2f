// The one argument reader: what each kind of argument accepts, and the one wording of the
// caller's errors ("Missing argument" for a required one, "Invalid argument" for the rest).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "host_bridge/command_args.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// The reader's result as JSON, or its error text.
json read(const std::function<json()>& reader) {
    // Folding a refusal into an "error: ..." string lets one table hold results and errors alike.
    // Other exceptions are not caught here, so a reader that fails in some other way stops the
    // test instead of passing for a refusal.
    try {
        return reader();
    } catch (const UserError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(CommandArgs, EachKindAcceptsItsTypeAndWordsErrorsOneWay) {
    // One value per type. The number under "big" is 2^32 + 1, which cut down to 32 bits would read
    // as 1, so a silent narrowing would show up as a wrong result. "nil" is present but null, to
    // tell it from an absent key. In nlohmann's brace lists, {{"k", 1}} becomes an object because
    // its items are pairs that start with a string, while {1, 2} becomes an array.
    const json args = {{"t", "x"},        {"n", 2.5},        {"i", 7},      {"big", 4294967297LL},
                       {"neg", -3},       {"b", true},       {"list", {1, 2}}, {"texts", {"a", "b"}},
                       {"mixed", {1, "2"}}, {"o", {{"k", 1}}}, {"nil", nullptr}};
    // The rules behind the rows: a required argument of the wrong type counts as missing, just
    // like an absent or null one. Once a default is given, absent and null yield the default, and
    // a wrong type is invalid. A whole number too large for an int is invalid with or without a
    // default, and so is a negative byte count. A list with one bad item is refused as a whole,
    // under the list's name.
    struct Case {
        const char* what;
        // Each reader is a closure that runs inside read(), so that its exception is caught there
        // and not while the table is being built.
        std::function<json()> reader;
        json expected;
    } cases[] = {
        {"text", [&] { return json(text_arg(args, "t")); }, "x"},
        {"text absent", [&] { return json(text_arg(args, "zz")); }, "error: Missing argument: zz"},
        {"text of another type", [&] { return json(text_arg(args, "i")); }, "error: Missing argument: i"},
        {"text null", [&] { return json(text_arg(args, "nil")); }, "error: Missing argument: nil"},
        {"optional text absent", [&] { return json(text_arg(args, "zz", "d")); }, "d"},
        {"optional text null", [&] { return json(text_arg(args, "nil", "d")); }, "d"},
        {"optional text of another type", [&] { return json(text_arg(args, "i", "d")); }, "error: Invalid argument: i"},
        {"number", [&] { return json(number_arg(args, "n")); }, 2.5},
        {"number from a whole number", [&] { return json(number_arg(args, "i")); }, 7.0},
        {"number absent", [&] { return json(number_arg(args, "zz")); }, "error: Missing argument: zz"},
        {"optional number", [&] { return json(number_arg(args, "zz", 0.2)); }, 0.2},
        {"optional number of another type", [&] { return json(number_arg(args, "t", 0.2)); }, "error: Invalid argument: t"},
        {"int", [&] { return json(int_arg(args, "i")); }, 7},
        {"int from a fraction", [&] { return json(int_arg(args, "n")); }, "error: Missing argument: n"},
        {"int past the range", [&] { return json(int_arg(args, "big")); }, "error: Invalid argument: big"},
        {"optional int past the range", [&] { return json(int_arg(args, "big", 1)); }, "error: Invalid argument: big"},
        {"optional int absent", [&] { return json(int_arg(args, "zz", 1)); }, 1},
        {"id", [&] { return json(id_arg(args, "big")); }, 4294967297LL},
        {"byte count", [&] { return json(byte_count_arg(args, "i")); }, 7},
        {"negative byte count", [&] { return json(byte_count_arg(args, "neg")); }, "error: Invalid argument: neg"},
        {"page index absent", [&] { return json(page_index_arg(args)); }, "error: Missing argument: pageIndex"},
        {"flag", [&] { return json(flag_arg(args, "b", false)); }, true},
        {"flag absent", [&] { return json(flag_arg(args, "zz", true)); }, true},
        {"flag of another type", [&] { return json(flag_arg(args, "i", true)); }, "error: Invalid argument: i"},
        {"array", [&] { return array_arg(args, "list"); }, {1, 2}},
        {"array absent", [&] { return array_arg(args, "zz"); }, "error: Missing argument: zz"},
        {"optional array absent", [&] { return optional_array_arg(args, "zz"); }, json::array()},
        {"optional array of another type", [&] { return optional_array_arg(args, "o"); }, "error: Invalid argument: o"},
        {"int list", [&] { return json(int_list_arg(args, "list")); }, {1, 2}},
        {"int list with a text", [&] { return json(int_list_arg(args, "mixed")); }, "error: Invalid argument: mixed"},
        {"int list past the range", [&] { return json(int_list_arg(json{{"l", {4294967297LL}}}, "l")); },
         "error: Invalid argument: l"},
        {"text list", [&] { return json(text_list_arg(args, "texts")); }, {"a", "b"}},
        {"text list with a number", [&] { return json(text_list_arg(args, "mixed")); }, "error: Invalid argument: mixed"},
        {"object", [&] { return object_arg(args, "o"); }, {{"k", 1}}},
        {"object of another type", [&] { return object_arg(args, "list"); }, "error: Missing argument: list"},
        {"optional object absent", [&] { return json(optional_object_arg(args, "zz") == nullptr); }, true},
        {"optional object of another type", [&] { return json(optional_object_arg(args, "t") == nullptr); },
         "error: Invalid argument: t"},
        {"list item not an object", [&] { return object_item(args["list"][0], "list"); }, "error: Invalid argument: list"},
    };
    // nlohmann compares numbers by value across integer and floating types, so 7 and 7.0 count as
    // equal here. An error string can't equal a number, so a refusal where a value was expected
    // fails, and the other way round.
    for (const auto& c : cases) EXPECT_EQ(read(c.reader), c.expected) << c.what;
}

// Compares addresses, not contents: the object and array readers must hand back the value inside
// args and not a copy. Callers can thus read large arguments cheaply, but args has to outlive what
// they get. The optional reader returns a pointer, so that null can stand for an absent argument.
TEST(CommandArgs, ArgumentsAreReadInPlace) {
    const json args = {{"o", {{"k", 1}}}, {"list", {1}}};
    EXPECT_EQ(&object_arg(args, "o"), &args["o"]);
    EXPECT_EQ(optional_object_arg(args, "o"), &args["o"]);
    EXPECT_EQ(&array_arg(args, "list"), &args["list"]);
}
