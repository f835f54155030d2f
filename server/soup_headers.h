#pragma once
#include <libsoup/soup.h>

#include <map>
#include <string>

namespace kelvra::server {

// Request headers as host_bridge::HttpRequest carries them: names in lower case, the last of
// repeated fields kept. Shared by browser mode and the desktop scheme (both receive libsoup's).
std::map<std::string, std::string> lower_case_headers(SoupMessageHeaders* headers);

}  // namespace kelvra::server
