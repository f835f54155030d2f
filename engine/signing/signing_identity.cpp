/*
 * Makes a signing identity in one of two ways: by generating an RSA key with a self-signed
 * certificate, or by opening a PKCS#12 file. Import runs in a fixed order: parse the file, settle
 * the password against the MAC, unpack the bags, pick keys and certificates out of them, then
 * check that something usable was found. Both ways keep a certificate parsed back from its own DER
 * and read the info from that one. Failures are thrown as UserError, with messages meant to be
 * shown.
 */
#include "signing/signing_identity.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <ctime>

#include "core/user_error.h"

namespace kelvra::signing {

namespace {

// Takes the newest entry of the thread's OpenSSL error queue, then empties the queue so that old
// entries cannot turn up in a later message.
std::string openssl_error_text() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "Unknown error";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "Unknown error";
}

// An empty value adds no entry at all. Position -1 with set 0 appends each entry as a component of
// its own, so the subject keeps the order of the calls.
void add_name_entry(X509_NAME* name, int nid, const std::string& value) {
    if (value.empty()) return;
    if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1)
        throw UserError("Failed to generate certificate");
}

// The same moment one calendar year later (29 February runs on to 1 March).
std::time_t one_year_later(std::time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    tm.tm_year += 1;
    return timegm(&tm);
}

// DER out and back in: what a reader of the file will parse.
core::X509Ptr reencoded(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len <= 0) throw UserError("Failed to encode generated certificate");
    // d2i_X509 advances the pointer it is given, so it gets a copy and der still marks the start
    // of the buffer to free.
    const unsigned char* p = der;
    core::X509Ptr parsed(d2i_X509(nullptr, &p, len));
    OPENSSL_free(der);
    if (!parsed) throw UserError("Failed to encode generated certificate");
    return parsed;
}

}  // namespace

std::string signing_key_type(EVP_PKEY* key) {
    const int id = EVP_PKEY_get_base_id(key);
    if (id == EVP_PKEY_RSA) return "RSA";
    if (id == EVP_PKEY_EC) return "ECDSA";
    const char* name = EVP_PKEY_get0_type_name(key);
    throw UserError(std::string("Unsupported key algorithm: ") + (name ? name : "unknown"));
}

SigningIdentity create_certificate(const std::string& name, const std::string& email, const std::string& organization,
                                   std::int64_t now_ms) {
    SigningIdentity id;
    id.privateKey.reset(EVP_RSA_gen(2048));
    core::X509Ptr cert(X509_new());
    if (!id.privateKey || !cert) throw UserError("Failed to generate certificate");

    char serial_hex[32];
    // A now_ms of 1000 gives the serial 3e8 and a start one second after the epoch. At most 16 hex
    // digits come out, so the buffer is large enough.
    std::snprintf(serial_hex, sizeof serial_hex, "%llx", static_cast<unsigned long long>(now_ms));
    BIGNUM* bn = nullptr;
    if (BN_hex2bn(&bn, serial_hex) == 0) throw UserError("Failed to generate certificate");
    core::BignumPtr serial(bn);
    const std::time_t from = static_cast<std::time_t>(now_ms / 1000);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    add_name_entry(subject, NID_commonName, name);
    add_name_entry(subject, NID_organizationName, organization);
    add_name_entry(subject, NID_pkcs9_emailAddress, email);
    // Version 2 is how X.509 encodes v3. The subject must be complete before it is copied as the
    // issuer, and signing comes last because the signature covers the fields set before it. The
    // chain stops at the first failing call.
    if (X509_set_version(cert.get(), 2) != 1 || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        !ASN1_TIME_set(X509_getm_notBefore(cert.get()), from) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), one_year_later(from)) ||
        X509_set_issuer_name(cert.get(), subject) != 1 || X509_set_pubkey(cert.get(), id.privateKey.get()) != 1 ||
        X509_sign(cert.get(), id.privateKey.get(), EVP_sha256()) <= 0)
        throw UserError("Failed to generate certificate");

    id.certificate = reencoded(cert.get());
    id.info = certificate_info(id.certificate.get());
    return id;
}

namespace {

// The safe bags of every authenticated safe, in file order (encrypted ones opened with the password).
struct Bags {
    // Owns the stacks and the bags in them. unpack_bags adds them one by one, so a throw halfway
    // still frees those already unpacked.
    std::vector<STACK_OF(PKCS12_SAFEBAG)*> stacks;
    ~Bags() {
        for (auto* s : stacks) sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
    }
};

void unpack_bags(PKCS12* p12, const char* pass, int passlen, Bags& bags) {
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    if (!safes) throw UserError("Failed to parse PKCS#12 file: " + openssl_error_text());
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* stack = nullptr;
        const int nid = OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data)
            stack = PKCS12_unpack_p7data(p7);
        else if (nid == NID_pkcs7_encrypted)
            stack = PKCS12_unpack_p7encdata(p7, pass, passlen);
        if (!stack) {
            sk_PKCS7_pop_free(safes, PKCS7_free);
            throw UserError("Failed to parse PKCS#12 file: " + openssl_error_text());
        }
        bags.stacks.push_back(stack);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
}

}  // namespace

namespace {

// Identities exported by older tools (and still by some today) encrypt their certificates with
// RC2-40 and their keys with 3DES; OpenSSL 3 keeps RC2 in its legacy provider. It is loaded once,
// for the process's life, beside the default provider (loading any provider explicitly stops the
// default one from loading by itself). Without the legacy module modern files import as before.
void load_legacy_ciphers() {
    static const bool loaded = [] {
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
        return true;
    }();
    (void)loaded;
}

}  // namespace

SigningIdentity import_pkcs12(const Bytes& file, const std::string& password) {
    load_legacy_ciphers();
    const unsigned char* p = file.data();
    // d2i_PKCS12 takes a long, which is 32 bits on some platforms, so a larger file is not parsed
    // at all and ends in the error below.
    core::Pkcs12Ptr p12(file.size() <= static_cast<std::size_t>(INT32_MAX)
                            ? d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()))
                            : nullptr);
    if (!p12) throw UserError("Failed to parse PKCS#12 file: " + openssl_error_text());

    // An empty password may have been written as an empty string or as none at all.
    const char* pass = password.c_str();
    int passlen = static_cast<int>(password.size());
    // A file without a MAC skips this test, and the password is first tried when a safe or key is
    // decrypted. An empty password gets a second attempt as null; if that fits, pass stays null
    // for the decryption that follows, with passlen already 0.
    if (PKCS12_mac_present(p12.get())) {
        if (PKCS12_verify_mac(p12.get(), pass, passlen) != 1) {
            if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
                ERR_clear_error();
                throw UserError("Incorrect certificate password");
            }
            pass = nullptr;
        }
    }

    Bags bags;
    unpack_bags(p12.get(), pass, passlen, bags);
    SigningIdentity id;
    std::vector<core::X509Ptr> certs;
    core::PkeyPtr shrouded, plain;
    bool had_cert_bag = false;
    for (auto* stack : bags.stacks) {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(stack); ++i) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(stack, i);
            const int nid = PKCS12_SAFEBAG_get_nid(bag);
            if (nid == NID_certBag) {
                // Set before parsing, so that a file whose certificates all fail to read is told
                // apart from one that has none.
                had_cert_bag = true;
                // A certificate that does not read back is skipped.
                if (core::X509Ptr cert{PKCS12_SAFEBAG_get1_cert(bag)}) {
                    try {
                        certs.push_back(reencoded(cert.get()));
                    } catch (const UserError&) {
                    }
                }
            } else if (nid == NID_pkcs8ShroudedKeyBag && !shrouded) {
                PKCS8_PRIV_KEY_INFO* p8 = PKCS8_decrypt(PKCS12_SAFEBAG_get0_pkcs8(bag), pass, passlen);
                if (!p8) throw UserError("Incorrect certificate password");
                // If the conversion yields null, shrouded stays empty and the next bag of this
                // kind is tried. p8 was allocated by the decryption and is freed here, unlike the
                // one borrowed from a key bag below.
                shrouded.reset(EVP_PKCS82PKEY(p8));
                PKCS8_PRIV_KEY_INFO_free(p8);
            } else if (nid == NID_keyBag && !plain) {
                plain.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
            }
        }
    }
    ERR_clear_error();
    if (!had_cert_bag) throw UserError("No certificate found in PKCS#12 file");
    // An encrypted key wins over a plain one, wherever each stands in the file.
    id.privateKey = shrouded ? std::move(shrouded) : std::move(plain);
    if (!id.privateKey) throw UserError("No private key found in PKCS#12 file");
    if (certs.empty()) throw UserError("Failed to convert certificates");
    // Called only for its throw: an unsupported key type is refused before an identity is
    // returned.
    signing_key_type(id.privateKey.get());
    // With three readable certificates, the first becomes the identity's own and the chain holds
    // the other two.
    id.certificate = std::move(certs.front());
    for (std::size_t i = 1; i < certs.size(); ++i) id.chain.push_back(std::move(certs[i]));
    id.info = certificate_info(id.certificate.get());
    return id;
}

}  // namespace kelvra::signing
