#pragma once
#include <stdexcept>
#include <string>

namespace kelvra {

// An error whose what() is the fixed English text meant for the user.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

// A request the user can mend (nothing failed): the view shows the text where the user asked,
// without treating it as a service failure. `kind` tells the view which place:
// kRefusal for the notice area, kQuestionCheck for the question box.
class Refusal : public UserError {
public:
    static constexpr const char* kRefusal = "refusal";
    static constexpr const char* kQuestionCheck = "question-check";
    explicit Refusal(const std::string& message, const char* kind = kRefusal) : UserError(message), kind_(kind) {}
    const char* kind() const { return kind_; }

private:
    const char* kind_;
};

}  // namespace kelvra
