#pragma once
#include <string>

namespace kelvra::ai {

// The user's own provider key (the secret store's "venice_api_key", falling back to
// "venice-api-key"); empty when there is none. The secret store supplies the real one.
class ProviderKeySource {
public:
    virtual ~ProviderKeySource() = default;
    virtual std::string provider_key() const = 0;
};

class NoProviderKey final : public ProviderKeySource {
public:
    std::string provider_key() const override { return {}; }
};

}  // namespace kelvra::ai
