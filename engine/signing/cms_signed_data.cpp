/*
 * Builds the CMS signature for a block of bytes with OpenSSL and returns it as DER. The structure
 * is opened without content, then gets its signer, the chain, the signing time and the algorithm
 * name, and only the final call hashes the content and signs. All attributes must therefore be in
 * place before that call. Each failing step ends in the same user error.
 */
#include "signing/cms_signed_data.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "core/user_error.h"

namespace kelvra::signing {

namespace {

// Empties OpenSSL's error queue first, so that a later, unrelated call does not find this failure
// there.
[[noreturn]] void fail() {
    ERR_clear_error();
    throw UserError("Failed to sign PDF d_data1");
}

}  // namespace

Bytes build_signed_data(const SigningIdentity& identity, const Bytes& content, std::int64_t signing_time) {
    const std::string key_type = signing_key_type(identity.privateKey.get());
    // CMS_PARTIAL leaves the structure open for additions until CMS_final; CMS_BINARY keeps line
    // endings as they are, without which the digest would not match the file.
    constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
    core::CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
    if (!cms) fail();
    // The returned signer belongs to `cms` and must not be freed here.
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), identity.certificate.get(), identity.privateKey.get(), EVP_sha256(),
                                         kFlags);
    if (!si) fail();
    for (const core::X509Ptr& cert : identity.chain)
        if (CMS_add1_cert(cms.get(), cert.get()) != 1) fail();

    // Our own signing time (the one the stamp shows), as UTCTime; OpenSSL adds the current time
    // only when none is there.
    core::Asn1TimePtr when(ASN1_UTCTIME_set(nullptr, static_cast<time_t>(signing_time)));
    // UTCTime holds the years 1950 to 2049 only, so a time outside them gives a null `when` and
    // fails here.
    if (!when || CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, V_ASN1_UTCTIME, when.get(), -1) != 1) fail();

    // RSA signatures name sha256WithRSAEncryption rather than the bare key algorithm.
    if (key_type == "RSA") {
        X509_ALGOR* sig_alg = nullptr;
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &sig_alg);
        if (!sig_alg || X509_ALGOR_set0(sig_alg, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr) != 1)
            fail();
    }

    // BIO_new_mem_buf takes an int and reads a negative length as "up to the first zero byte", so
    // larger content must be refused before the cast.
    if (content.size() > static_cast<std::size_t>(INT32_MAX)) fail();
    core::BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!data || CMS_final(cms.get(), data.get(), nullptr, CMS_BINARY) != 1) fail();

    unsigned char* der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms.get(), &der);
    if (len <= 0) fail();
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

}  // namespace kelvra::signing
