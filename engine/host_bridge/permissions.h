#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::host_bridge {

// The commands the window may call. Entries are exact names or "area.*" for a whole area.
class Permissions {
public:
    explicit Permissions(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}
    bool allows(std::string_view command) const;

    // The set granted to the window "main".
    static Permissions main_window();

private:
    std::vector<std::string> allowed_;
};

}  // namespace kelvra::host_bridge
