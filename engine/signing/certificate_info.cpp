/*
 * Reads the displayable facts out of an OpenSSL certificate: names as text, validity as Unix
 * seconds, serial number as hex and the kind of key. Small helpers turn OpenSSL objects into
 * strings, and the summary at the end is put together from them. Parts that cannot be read become
 * an empty string, 0 or "Unknown" instead of an error, so a damaged certificate still gives a
 * summary. Pointers from get0 calls are borrowed from the certificate, while converted values are
 * freed here.
 */
#include "signing/certificate_info.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <array>
#include <cstring>
#include <utility>

#include "core/openssl_handles.h"

namespace kelvra::signing {

namespace {

// The short names a distinguished-name text uses; other attributes show their OID.
constexpr std::array<std::pair<const char*, const char*>, 7> kShortNames{{
    {"2.5.4.3", "CN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"1.2.840.113549.1.9.1", "E"},
}};

// The last argument asks for the dotted number even when OpenSSL knows a name, because the callers
// compare against dotted OIDs.
std::string oid_text(const ASN1_OBJECT* obj) {
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    if (n <= 0) return "";
    // OBJ_obj2txt returns the full length of the text even when the buffer was too short, so the
    // count is capped at the 127 characters that can be there.
    return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

std::string attribute_label(const ASN1_OBJECT* obj) {
    const std::string oid = oid_text(obj);
    for (const auto& [o, sn] : kShortNames)
        if (oid == o) return sn;
    return oid;
}

std::string value_text(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    // On failure nothing was allocated, so there is nothing to free; on success the buffer belongs
    // to the caller.
    if (n < 0) return "";
    std::string out(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return out;
}

}  // namespace

std::string name_text(const X509_NAME* name) {
    std::string out;
    const int count = name ? X509_NAME_entry_count(name) : 0;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (!out.empty()) out += ", ";
        out += attribute_label(X509_NAME_ENTRY_get_object(entry)) + '=' + value_text(X509_NAME_ENTRY_get_data(entry));
    }
    return out;
}

std::string common_name(const X509_NAME* name) {
    const int count = name ? X509_NAME_entry_count(name) : 0;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) == NID_commonName)
            return value_text(X509_NAME_ENTRY_get_data(entry));
    }
    return name_text(name);
}

std::int64_t unix_time(const ASN1_TIME* t) {
    struct tm tm {};
    // The null test has to come first: ASN1_TIME_to_tm reads a null time as the current time.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    // timegm takes the fields as UTC, so the machine's time zone does not shift the result.
    return static_cast<std::int64_t>(timegm(&tm));
}

namespace {

std::string key_type(X509* cert) {
    X509_PUBKEY* pub = X509_get_X509_PUBKEY(cert);
    ASN1_OBJECT* alg = nullptr;
    // A key without a readable algorithm is told apart from one with an unlisted algorithm, which
    // shows its OID.
    if (!pub || X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, pub) != 1 || !alg) return "Unknown";
    const std::string oid = oid_text(alg);
    if (oid == "1.2.840.113549.1.1.1") return "RSA";
    if (oid == "1.2.840.10045.2.1") return "ECDSA";
    if (oid == "1.2.840.10040.4.1") return "DSA";
    if (oid == "1.3.101.112") return "Ed25519";
    return oid.empty() ? "Unknown" : oid;
}

std::string serial_hex(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    core::BignumPtr bn(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
    if (!bn) return "";
    core::OpensslStringPtr hex(BN_bn2hex(bn.get()));
    if (!hex) return "";
    std::string text(hex.get());
    // Whole bytes come out; the number is shown without leading zeros.
    const std::size_t first = text.find_first_not_of('0');
    // A serial of 0x0A3F comes out of BN_bn2hex as "0A3F" and is shown as "A3F"; a serial of zero
    // has no other digit and stays "0".
    return first == std::string::npos ? "0" : text.substr(first);
}

}  // namespace

CertificateInfo certificate_info(X509* cert) {
    CertificateInfo info;
    info.subject = name_text(X509_get_subject_name(cert));
    info.issuer = name_text(X509_get_issuer_name(cert));
    info.validFrom = unix_time(X509_get0_notBefore(cert));
    info.validTo = unix_time(X509_get0_notAfter(cert));
    info.serialNumber = serial_hex(cert);
    info.keyType = key_type(cert);
    return info;
}

}  // namespace kelvra::signing
