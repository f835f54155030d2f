#pragma once
#include <webkit/webkit.h>

namespace kelvra::host_bridge {
class Engine;
}

namespace kelvra::host {

// Saves every download the page starts on `session` (an <a download> to /blob/<id>, or an object
// URL) into the user's download folder under a name that is free there, and tells the view with
// "kelvra:notify" once the file is written or could not be. `engine` must outlive the session.
void save_downloads(WebKitNetworkSession* session, host_bridge::Engine& engine);

}  // namespace kelvra::host
