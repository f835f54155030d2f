#pragma once
#include <string>

namespace kelvra::server {

// `kelvra serve`: browser mode on 127.0.0.1:`port` (0: any free port) until SIGINT or SIGTERM,
// handing `open_path` (absolute; empty: none) to the page. Returns the process exit status.
int run_serve(int port, const std::string& open_path);

}  // namespace kelvra::server
