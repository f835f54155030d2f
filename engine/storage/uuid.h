#pragma once
#include <string>

namespace kelvra::storage {

// A random version-4 UUID in lower-case text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string random_uuid_v4();

}  // namespace kelvra::storage
