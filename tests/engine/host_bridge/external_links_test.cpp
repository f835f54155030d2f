// Which links reach the system's handlers, and what a mail link may carry there.
#include <gtest/gtest.h>

#include "host_bridge/external_links.h"

using kelvra::host_bridge::external_link;

// Feeds a table of addresses to external_link and compares either the address it lets through or
// its refusal. Web and phone links come back letter for letter, with the scheme matched in either
// case. Mail links are rebuilt from the address and the accepted fields, and other schemes,
// malformed links and a link with a line break give no value.
TEST(ExternalLinks, OnlyWebMailAndPhoneLeave) {
    // When no mail field survives, the question mark goes too, and so does a fragment; a web link
    // keeps its query and fragment.
    struct Case {
        const char* url;
        const char* opened;  // nullptr: refused
    } cases[] = {
        {"https://kelvra.app/help?q=1#top", "https://kelvra.app/help?q=1#top"},
        {"HTTP://Example.org", "HTTP://Example.org"},
        {"tel:+1-555-1234", "tel:+1-555-1234"},
        {"mailto:a@b.example", "mailto:a@b.example"},
        // A mail link keeps what the user sees before sending, nothing that acts on its own.
        {"mailto:a@b.example?subject=Hi%20there&body=Text&cc=c@d.example&bcc=e@f.example",
         "mailto:a@b.example?subject=Hi%20there&body=Text&cc=c@d.example&bcc=e@f.example"},
        {"mailto:a@b.example?attach=/home/u/.ssh/id_rsa&subject=Hi", "mailto:a@b.example?subject=Hi"},
        {"MAILTO:a@b.example?Attachment=%2Fetc%2Fpasswd&BODY=x&%61ttach=/x&X-Header=1&to=z@z.example",
         "mailto:a@b.example?BODY=x"},
        {"mailto:a@b.example?%41TTACH=/etc/passwd", "mailto:a@b.example"},
        {"mailto:?attach=/etc/passwd#frag", "mailto:"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"data:text/html,x", nullptr},
        {"smb://host/share", nullptr},
        {"https:evil", nullptr},
        {"https://", nullptr},
        {"no scheme", nullptr},
        {":mailto", nullptr},
        {"https://kelvra.app/\nSet-Cookie: x", nullptr},
    };
    for (const auto& c : cases) {
        auto got = external_link(c.url);
        if (c.opened) {
            // Stops the test before the dereference below if a link that should open was refused.
            ASSERT_TRUE(got) << c.url;
            EXPECT_EQ(*got, c.opened) << c.url;
        } else {
            EXPECT_FALSE(got) << c.url << " -> " << got.value_or("");
        }
    }
}
