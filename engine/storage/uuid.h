#pragma once
#include <string>

namespace kelvra::storage {

// A random version-4 UUID in lower-case text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string randomUuidV4();

}  // namespace kelvra::storage
