#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

void register_text_commands(Engine&) {}

}  // namespace kelvra::host_bridge
