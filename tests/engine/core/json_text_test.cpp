// Reading optional texts from records that came from outside.
#include "core/json_text.h"

#include <gtest/gtest.h>

using nlohmann::json;

// A missing member, a null, a number, an array holding the text and a record that is no object at
// all must each give an empty string and not throw. The dumped record names the failing row.
TEST(StringMember, TextWhenTheMemberIsTextElseEmpty) {
    struct Case {
        json record;
        const char* expected;
    } cases[] = {
        {{{"name", "Llama"}}, "Llama"},
        {{{"name", ""}}, ""},
        {{{"name", nullptr}}, ""},
        {{{"name", 42}}, ""},
        {{{"name", {"Llama"}}}, ""},
        {{{"other", "Llama"}}, ""},
        {json::array({"name", "Llama"}), ""},  // not an object
        {json("name"), ""},
        {json(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvra::core::string_member(c.record, "name"), c.expected) << c.record.dump();
}
