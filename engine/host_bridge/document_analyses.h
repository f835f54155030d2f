#pragma once
#include <memory>

namespace kelvra::ai {
class ClassificationCache;
}
namespace kelvra::storage {
class Storage;
}

namespace kelvra::host_bridge {

class Engine;

// Classifications kept beside the document's cached text ("pdf-text-cache"), for the engine's
// pipeline and for `kelvra classify`.
std::shared_ptr<ai::ClassificationCache> text_cache_classifications(storage::Storage& storage);

// Hooks the document profile and kept classifications into the current document's pipeline.
void connect_document_analyses(Engine& engine);

}  // namespace kelvra::host_bridge
