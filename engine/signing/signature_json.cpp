/*
 * Maps the certificate and signature structs to JSON objects, the certificate nested in its
 * signature, and turns their seconds into milliseconds.
 */
#include "signing/signature_json.h"

namespace kelvra::signing {

using nlohmann::json;

json certificate_json(const CertificateInfo& info) {
    return {{"subject", info.subject},
            {"issuer", info.issuer},
            {"validFrom", info.validFrom * 1000},
            {"validTo", info.validTo * 1000},
            {"serialNumber", info.serialNumber},
            {"keyType", info.keyType}};
}

json signature_json(const FoundSignature& s) {
    // A missing optional value is written as null, so all six keys are present in each object. A
    // signedAt of 1700000000 becomes 1700000000000.
    return {{"valid", s.valid},
            {"signerName", s.signerName},
            {"signedAt", s.signedAt ? json(*s.signedAt * 1000) : json()},
            {"certificateInfo", s.certificateInfo ? certificate_json(*s.certificateInfo) : json()},
            {"reason", s.reason ? json(*s.reason) : json()},
            {"revisionNote", s.coversEarlierRevision ? json(kEarlierRevisionNote) : json()}};
}

}  // namespace kelvra::signing
