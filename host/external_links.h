#pragma once
#include <string>
#include <string_view>

namespace kelvra::host {

// True for addresses the window itself shows: the app's own pages under kelvra://app/, plus the
// blank and blob documents the page creates for its own frames.
bool is_in_app(std::string_view uri);

// Opens `uri` in the system's default handler. Main thread only; failures are logged. Callers
// pass only what host_bridge::external_link returned.
void launch_external(const std::string& uri);

}  // namespace kelvra::host
