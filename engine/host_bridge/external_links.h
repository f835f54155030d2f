#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::host_bridge {

// The one check for links handed to the system's handlers: a click in the view
// (`opener.openUrl`) and a link the desktop window is asked to follow.
//
// Only web, mail and phone addresses leave: "http(s)://…", "mailto:…", "tel:…". A mail address
// keeps only the fields a mail program shows the user before sending (subject, body, cc, bcc);
// others, "attach" among them, can make some mail programs attach a local file, and a link in a
// document is outside input. Returns the address to open, or nothing when it may not be opened.
std::optional<std::string> external_link(std::string_view url);

}  // namespace kelvra::host_bridge
