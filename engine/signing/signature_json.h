#pragma once
#include <nlohmann/json.hpp>

#include "signing/certificate_info.h"
#include "signing/pdf_signature.h"

namespace kelvra::signing {

// How certificates and found signatures travel to the view and the command line; times as Unix
// milliseconds. A signature: {valid, signerName, signedAt, certificateInfo, reason, revisionNote}.
nlohmann::json certificate_json(const CertificateInfo& info);
nlohmann::json signature_json(const FoundSignature& signature);

}  // namespace kelvra::signing
