#pragma once
#include <vector>

#include "ai/model_info.h"

namespace kelvra::ai {

// The models Kelvra knows without asking anyone, in the order they are offered. Deprecated
// entries stay so that a stored id still resolves; lists for picking hide them.
const std::vector<ModelInfo>& builtin_models();

}  // namespace kelvra::ai
