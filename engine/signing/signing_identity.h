#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/openssl_handles.h"
#include "signing/certificate_info.h"

namespace kelvra::signing {

using core::Bytes;

// A private key and its certificate, held in memory only. Destroying it frees the key, and
// OpenSSL wipes the key material as it frees it.
struct SigningIdentity {
    core::PkeyPtr privateKey;
    core::X509Ptr certificate;
    std::vector<core::X509Ptr> chain;  // further certificates of an imported PKCS#12, in file order
    CertificateInfo info;
};

// A new RSA-2048 key and a self-signed certificate for it: serial = the current time in
// milliseconds (hex), valid from `now` for one year, subject = issuer = CN=name[, O=organization]
// [, E=email]. `now` is Unix milliseconds.
SigningIdentity create_certificate(const std::string& name, const std::string& email,
                                   const std::string& organization, std::int64_t now_ms);

// Reads a PKCS#12 file. `password` is wiped by the caller. Throws UserError:
// "Incorrect certificate password", "Failed to parse PKCS#12 file: …",
// "No certificate found in PKCS#12 file", "No private key found in PKCS#12 file".
SigningIdentity import_pkcs12(const Bytes& file, const std::string& password);

// The key type signing supports: "RSA" or "ECDSA"; throws "Unsupported key algorithm: {name}".
std::string signing_key_type(EVP_PKEY* key);

}  // namespace kelvra::signing
