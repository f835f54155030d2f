/*
 * Builds each new identity before taking the lock and then swaps it in, so a failed create or
 * import leaves the previous one in place and info() does not wait for key generation.
 */
#include "signing/signing_session.h"

#include <openssl/crypto.h>

#include "core/user_error.h"
#include "signing/pdf_signature.h"

namespace kelvra::signing {

CertificateInfo SigningSession::create(const std::string& name, const std::string& email,
                                       const std::string& organization, std::int64_t now_ms) {
    SigningIdentity made = create_certificate(name, email, organization, now_ms);
    CertificateInfo info = made.info;
    std::lock_guard lock(mutex_);
    identity_ = std::move(made);
    return info;
}

CertificateInfo SigningSession::import(const core::Bytes& pkcs12, std::string& password) {
    struct Wipe {
        std::string& s;
        ~Wipe() {
            if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
            s.clear();
        }
    } wipe{password};
    // wipe is already in scope here, so the password is cleansed even when this throws.
    SigningIdentity imported = import_pkcs12(pkcs12, password);
    CertificateInfo info = imported.info;
    std::lock_guard lock(mutex_);
    identity_ = std::move(imported);
    return info;
}

void SigningSession::clear() {
    std::lock_guard lock(mutex_);
    identity_.reset();
}

std::optional<CertificateInfo> SigningSession::info() const {
    std::lock_guard lock(mutex_);
    if (!identity_) return std::nullopt;
    return identity_->info;
}

core::Bytes SigningSession::sign(const core::Bytes& pdf, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (!identity_) throw UserError("No certificate loaded");
    // The lock stays held while signing, since sign_pdf works on the stored identity itself;
    // clear() waits until it is done.
    return sign_pdf(pdf, *identity_, now_ms);
}

}  // namespace kelvra::signing
