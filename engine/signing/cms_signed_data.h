#pragma once
#include <cstdint>

#include "core/bytes.h"
#include "signing/signing_identity.h"

namespace kelvra::signing {

// A detached CMS SignedData (DER ContentInfo) over `content`: SHA-256, one SignerInfo named by
// issuer and serial, signed attributes contentType, signingTime (`signing_time`, Unix seconds)
// and messageDigest; the signer certificate followed by the chain. Throws UserError.
Bytes build_signed_data(const SigningIdentity& identity, const Bytes& content, std::int64_t signing_time);

}  // namespace kelvra::signing
