#pragma once
#include <string>
#include <vector>

namespace kelvra::server {

// `kelvra serve [--port N] [--open FILE.pdf]`. Returns the process exit status.
int run_serve(const std::vector<std::string>& args);

}  // namespace kelvra::server
