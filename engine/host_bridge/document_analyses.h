#pragma once

namespace kelvra::host_bridge {

class Engine;

// Hooks the document profile and kept classifications into the current document's pipeline.
void connect_document_analyses(Engine& engine);

}  // namespace kelvra::host_bridge
