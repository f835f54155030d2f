#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/bytes.h"
#include "signing/certificate_info.h"
#include "signing/signing_identity.h"

namespace kelvra::signing {

// The one signing identity the engine holds while the signing tool is open: in memory only,
// never written anywhere, dropped (key freed and wiped) by clear(), when another replaces it
// and when the engine goes. Safe to use from several threads; signing runs one at a time.
class SigningSession {
public:
    CertificateInfo create(const std::string& name, const std::string& email, const std::string& organization,
                           std::int64_t now_ms);
    // `password` is wiped before returning, whatever happens.
    CertificateInfo import(const core::Bytes& pkcs12, std::string& password);
    void clear();
    std::optional<CertificateInfo> info() const;
    // Throws UserError "No certificate loaded" without an identity.
    core::Bytes sign(const core::Bytes& pdf, std::int64_t now_ms);

private:
    mutable std::mutex mutex_;
    std::optional<SigningIdentity> identity_;
};

}  // namespace kelvra::signing
