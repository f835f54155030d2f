#pragma once
#include <stdexcept>
#include <string>

namespace kelvra {

// An error whose what() is the fixed English text meant for the user.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelvra
