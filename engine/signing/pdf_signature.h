#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "signing/certificate_info.h"
#include "signing/signing_identity.h"

namespace kelvra::signing {

// The field name every signature we write carries.
inline constexpr const char* kSignatureFieldName = "Kelvra-DigitalSignature";
inline constexpr const char* kSignatureReason = "Document digitally signed";

// Signs `pdf` at `now_ms` (Unix milliseconds, used for the stamp, /M, the document Subject and
// the CMS signing time): a "Digitally Signed" stamp on page 1, a signature field with a detached
// CMS SignedData over the whole file but the signature itself. Everything is appended to the file
// as one incremental update, so earlier signatures keep verifying. Throws UserError.
Bytes sign_pdf(const Bytes& pdf, const SigningIdentity& identity, std::int64_t now_ms);

// "{base}_digitally_signed.pdf", {base} being `name` without a final ".pdf" (any letter case).
std::string signed_document_name(const std::string& name);

// The stamp's texts.
std::string stamp_signer_text(const std::string& common_name);  // cut to 27 + "..." past 30 characters
std::string stamp_issuer_text(const std::string& common_name);  // cut to 32 + "..." past 35 characters

struct FoundSignature {
    bool valid = false;
    std::string signerName;
    std::optional<std::int64_t> signedAt;  // Unix seconds, from /M
    std::optional<CertificateInfo> certificateInfo;
    // Why it is invalid, or the signature's own /Reason when valid.
    std::optional<std::string> reason;
    // Set when the signature covers an earlier revision only: later updates changed the file.
    bool coversEarlierRevision = false;
};
inline constexpr const char* kEarlierRevisionNote = "Signed revision: the document was changed after this signature";
inline constexpr const char* kModifiedAfterSigning = "Document has been modified after signing";

// Every signature field of the document's form, checked at `now` (Unix seconds). A file that
// cannot be read gives an empty list; a field that cannot be read is skipped.
std::vector<FoundSignature> scan_signatures(const Bytes& pdf, std::int64_t now);

// The check of one signature: `contents` the CMS bytes of /Contents, `byte_range` the numbers of
// /ByteRange (empty when missing) over `file`. Fills valid, reason, certificateInfo and
// coversEarlierRevision (and signerName from the certificate when it has one). Never throws for
// bad input.
void check_signature(const Bytes& file, const Bytes& contents, const std::vector<std::int64_t>& byte_range,
                     std::int64_t now, FoundSignature& out);

// "D:YYYYMMDDHHmmSS…" (parts missing from the end count 0) as UTC; nullopt when unreadable.
std::optional<std::int64_t> parse_pdf_date(const std::string& text);

}  // namespace kelvra::signing
