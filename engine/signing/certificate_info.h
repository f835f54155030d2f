#pragma once
#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace kelvra::signing {

// What the tool shows of a certificate.
struct CertificateInfo {
    std::string subject;       // distinguished-name text, "CN=…, O=…"
    std::string issuer;
    std::int64_t validFrom = 0;  // Unix seconds
    std::int64_t validTo = 0;
    std::string serialNumber;  // upper-case hex
    std::string keyType;       // "RSA", "ECDSA", "DSA", "Ed25519", the algorithm's OID or "Unknown"
};

// A name as "SN=value" pairs in order, joined by ", "; attributes without a short name here show their OID.
std::string name_text(const X509_NAME* name);
// The value of the name's first CN, or its whole text without one.
std::string common_name(const X509_NAME* name);

CertificateInfo certificate_info(X509* cert);

// Unix seconds of an ASN.1 time; 0 when it cannot be read.
std::int64_t unix_time(const ASN1_TIME* t);

}  // namespace kelvra::signing
