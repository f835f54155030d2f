/*
 * Finds the signature fields of a PDF and judges each against the bytes of the file. The form's
 * field tree is flattened into a list, the entries of each signed field are copied into plain
 * structs, and the document is closed before OpenSSL looks at them. A signature counts as valid
 * only if its byte range is well formed, its message digest matches those bytes and its signed
 * attributes verify with the certificate's key. A failure becomes a reason in the result, not an
 * exception, and the first one found ends the check.
 */
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/openssl_handles.h"
#include "core/user_error.h"
#include "editing/edit_document.h"
#include "pdf/mupdf_try.h"
#include "signing/pdf_signature.h"

namespace kelvra::signing {

namespace {

// Bounds on what an untrusted file may make the scan do.
constexpr std::size_t kMaxContents = 1 << 20;  // CMS bytes of one signature
// Reaching this count ends the collection; the fields gathered so far are still checked.
constexpr std::size_t kMaxFields = 4096;
constexpr int kMaxDepth = 16;
// Allows eight pairs; later numbers are not read.
constexpr int kMaxRangeNumbers = 16;

// Takes the newest error's text and empties the queue, so that the next signature starts without
// old errors.
std::string last_openssl_error() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "Unknown error";
}

void invalid(FoundSignature& out, std::string why) {
    out.valid = false;
    out.reason = std::move(why);
}

// The signed bytes a byte range names: whole pairs (start, length) inside the file, in order,
// starting at 0; what lies between two ranges must be one hex string (the signature itself),
// so nothing else in the file escapes the signature.
bool range_is_sound(const Bytes& file, const std::vector<std::int64_t>& r) {
    // An empty range, as from a signature without /ByteRange, fails here, and so does one that
    // skips the start of the file.
    if (r.size() < 2 || r.size() % 2 != 0 || r[0] != 0) return false;
    std::int64_t end = 0;
    for (std::size_t i = 0; i < r.size(); i += 2) {
        const std::int64_t start = r[i], len = r[i + 1];
        // The length is compared with what remains after `start`; adding the two could overflow
        // with huge numbers. As `end` is never negative, the first test also refuses a negative
        // start.
        if (start < end || len < 0 || start > static_cast<std::int64_t>(file.size()) ||
            len > static_cast<std::int64_t>(file.size()) - start)
            return false;
        // For the range 0 5000 15610 390 in a file of 16000 bytes, the gap runs from 5000 to
        // 15609: the first byte must be '<', the last '>', and all between them hex digits.
        if (i > 0) {
            // The gap [end, start) must be <hex digits>.
            if (start - end < 2 || file[static_cast<std::size_t>(end)] != '<' ||
                file[static_cast<std::size_t>(start - 1)] != '>')
                return false;
            for (std::int64_t k = end + 1; k < start - 1; ++k)
                if (!std::isxdigit(file[static_cast<std::size_t>(k)])) return false;
        }
        end = start + len;
    }
    return true;
}

// The digest of the ranges with `md`.
Bytes range_digest(const Bytes& file, const std::vector<std::int64_t>& r, const EVP_MD* md) {
    core::MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    // The numbers are used as offsets without a test, so the range must have passed
    // range_is_sound.
    for (std::size_t i = 0; i < r.size(); i += 2)
        EVP_DigestUpdate(ctx.get(), file.data() + r[i], static_cast<std::size_t>(r[i + 1]));
    // Sized for the longest digest and then cut to the real one, 32 bytes for SHA-256. An empty
    // result means failure.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), &n) != 1) return {};
    out.resize(n);
    return out;
}

// Whether the signer's messageDigest attribute matches the digest of the signed bytes.
bool digest_matches(CMS_SignerInfo* si, const Bytes& file, const std::vector<std::int64_t>& range) {
    // The hash is the one the signer names, so signatures made with something other than SHA-256
    // can be checked too.
    X509_ALGOR* digest_alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_alg, nullptr);
    const ASN1_OBJECT* alg_obj = nullptr;
    if (digest_alg) X509_ALGOR_get0(&alg_obj, nullptr, nullptr, digest_alg);
    const EVP_MD* md = alg_obj ? EVP_get_digestbyobj(alg_obj) : nullptr;
    if (!md) return false;
    const Bytes digest = range_digest(file, range, md);
    const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1);
    if (at < 0 || digest.empty()) return false;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, at);
    ASN1_TYPE* value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    // The type must be known before the union is read as an octet string.
    if (!value || value->type != V_ASN1_OCTET_STRING) return false;
    const ASN1_OCTET_STRING* expected = value->value.octet_string;
    // Comparing the lengths first keeps memcmp within the shorter of the two.
    return static_cast<std::size_t>(ASN1_STRING_length(expected)) == digest.size() &&
           std::memcmp(ASN1_STRING_get0_data(expected), digest.data(), digest.size()) == 0;
}

}  // namespace

// The order of the checks decides which reason is shown. Certificate details are filled in before
// the first check on them, so an expired certificate is still displayed. The range check must come
// before the digest, which relies on it.
void check_signature(const Bytes& file, const Bytes& contents, const std::vector<std::int64_t>& range,
                     std::int64_t now, FoundSignature& out) {
    out.valid = false;
    if (contents.empty() || contents.size() > kMaxContents) return invalid(out, "Invalid CMS structure");
    const unsigned char* p = contents.data();
    core::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(contents.size())));
    if (!cms) {
        ERR_clear_error();
        return invalid(out, "Invalid CMS structure");
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return invalid(out, "CMS parsing failed: not a SignedData");

    core::X509StackPtr certs(CMS_get1_certs(cms.get()));
    // The first certificate is taken as the signer's; if its key did not make the signature, the
    // verification further down fails.
    X509* cert = certs && sk_X509_num(certs.get()) > 0 ? sk_X509_value(certs.get(), 0) : nullptr;
    if (cert) {
        out.certificateInfo = certificate_info(cert);
        out.signerName = common_name(X509_get_subject_name(cert));
        // Both end points count as valid. The dates are compared with the time of the check, not
        // with the signing time.
        if (now < out.certificateInfo->validFrom) return invalid(out, "Certificate not yet valid");
        if (now > out.certificateInfo->validTo) return invalid(out, "Certificate has expired");
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    CMS_SignerInfo* si = signers && sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
    if (!si) return invalid(out, "CMS parsing failed: no signer");
    if (!cert) return invalid(out, "CMS parsing failed: no certificate");

    if (!range_is_sound(file, range)) return invalid(out, "Signature does not cover the document");
    // The file's digest is held in a signed attribute, so without these there is nothing to
    // compare the bytes with.
    if (CMS_signed_get_attr_count(si) <= 0) return invalid(out, "CMS parsing failed: no signed attributes");
    if (!digest_matches(si, file, range)) {
        ERR_clear_error();
        return invalid(out, kModifiedAfterSigning);
    }
    CMS_SignerInfo_set1_signer_cert(si, cert);
    // This verifies the signature over the signed attributes only. The digest comparison above
    // ties those attributes to the file, so both steps are needed.
    if (CMS_SignerInfo_verify(si) != 1) {
        last_openssl_error();
        return invalid(out, "Signature does not match its certificate");
    }
    out.valid = true;
    // The end of the last range. With 15610 + 390 = 16000, a file of 16000 bytes is fully covered;
    // once an update has grown it to 18000, the signature stays valid but counts as covering an
    // earlier revision.
    const std::int64_t covered = range[range.size() - 2] + range[range.size() - 1];
    out.coversEarlierRevision = covered < static_cast<std::int64_t>(file.size());
}

std::optional<std::int64_t> parse_pdf_date(const std::string& text) {
    std::string_view s = text;
    if (s.starts_with("D:")) s.remove_prefix(2);
    std::size_t i = 0;
    // Reads one part and moves `i` past it. No digit at all gives `missing`, but a part that
    // breaks off is an error: "D:2024" means 1 January at 00:00, while "D:20243" is unreadable.
    const auto number = [&](std::size_t digits, int missing) -> std::optional<int> {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return missing;
        int v = 0;
        for (std::size_t k = 0; k < digits; ++k, ++i) {
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    const auto year = number(4, -1);
    // -1 cannot come from digits, so it marks a text without a year, the one part that has no
    // default.
    if (!year || *year < 0) return std::nullopt;
    // The calls share `i` and so must stay in this order, which holds because declarators are
    // evaluated from left to right.
    const auto month = number(2, 1), day = number(2, 1), hour = number(2, 0), minute = number(2, 0),
               second = number(2, 0);
    if (!month || !day || !hour || !minute || !second) return std::nullopt;
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0: 2024 is stored as 124 and January as 0.
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    return static_cast<std::int64_t>(timegm(&tm));
}

namespace {

// The flags tell an entry that is absent from one that is an empty string.
struct RawSignature {
    std::string name, date, reason;
    bool has_name = false, has_date = false, has_reason = false;
    Bytes contents;
    std::vector<std::int64_t> range;
};

// Field dictionaries of the form, their kids included (bounded). MuPDF calls only, into `out`.
void collect_fields(fz_context* ctx, pdf_obj* list, int depth, std::vector<pdf_obj*>& out) {
    if (depth > kMaxDepth || !pdf_is_array(ctx, list)) return;
    const int n = pdf_array_len(ctx, list);
    for (int i = 0; i < n && out.size() < kMaxFields; ++i) {
        pdf_obj* field = pdf_array_get(ctx, list, i);
        // pdf_mark_obj reports a dictionary that is already marked, so a field listed twice or a
        // loop among the kids is taken once. The marks stay set for the caller to clear.
        if (!pdf_is_dict(ctx, field) || pdf_mark_obj(ctx, field)) continue;
        out.push_back(field);
        collect_fields(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), depth + 1, out);
    }
}

void copy_text(fz_context* ctx, pdf_obj* obj, std::string& to, bool& has) {
    if (!pdf_is_string(ctx, obj)) return;
    to.assign(pdf_to_text_string(ctx, obj));
    has = true;
}

// One signature field's entries; nothing when it is no signed signature field. MuPDF calls only.
void read_field(fz_context* ctx, pdf_obj* field, std::vector<RawSignature>& out) {
    // The type may be inherited from a parent field, but the value is read from the field itself,
    // so a kid does not repeat its parent's signature.
    if (!pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig))) return;
    pdf_obj* v = pdf_dict_get(ctx, field, PDF_NAME(V));
    pdf_obj* contents = pdf_dict_get(ctx, v, PDF_NAME(Contents));
    if (!pdf_is_dict(ctx, v) || !pdf_is_string(ctx, contents)) return;
    out.emplace_back();
    RawSignature& raw = out.back();
    copy_text(ctx, pdf_dict_get(ctx, v, PDF_NAME(Name)), raw.name, raw.has_name);
    copy_text(ctx, pdf_dict_get(ctx, v, PDF_NAME(M)), raw.date, raw.has_date);
    copy_text(ctx, pdf_dict_get(ctx, v, PDF_NAME(Reason)), raw.reason, raw.has_reason);
    // One byte more than the limit is kept on purpose: oversized contents arrive as 1048577 bytes
    // and are refused by check_signature, where a cut to the limit would hide their size.
    const std::size_t len = std::min<std::size_t>(pdf_to_str_len(ctx, contents), kMaxContents + 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pdf_to_str_buf(ctx, contents));
    raw.contents.assign(bytes, bytes + len);
    pdf_obj* range = pdf_dict_get(ctx, v, PDF_NAME(ByteRange));
    const int n = pdf_is_array(ctx, range) ? pdf_array_len(ctx, range) : 0;
    for (int i = 0; i < n && i < kMaxRangeNumbers; ++i) {
        pdf_obj* number = pdf_array_get(ctx, range, i);
        // Anything but an integer becomes -1, which range_is_sound refuses as a start and as a
        // length.
        raw.range.push_back(pdf_is_int(ctx, number) ? pdf_to_int64(ctx, number) : -1);
    }
}

std::vector<RawSignature> read_signatures(const Bytes& pdf) {
    editing::EditDocument doc = editing::EditDocument::load(pdf);
    // The pointers are borrowed from `doc`, so they are used only while it is open; `raws` holds
    // copies and can outlive it.
    std::vector<pdf_obj*> fields;
    std::vector<RawSignature> raws;
    pdf_document* d = doc.doc();
    pdf::mupdf(doc.ctx(), [d, &fields](fz_context* c) noexcept {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
        pdf_obj* list = pdf_dict_get(c, pdf_dict_get(c, root, PDF_NAME(AcroForm)), PDF_NAME(Fields));
        collect_fields(c, list, 0, fields);
        // Each marked dictionary was also pushed to `fields`, so this clears all the marks.
        for (pdf_obj* f : fields) pdf_unmark_obj(c, f);
    });
    // Each field is read under its own error handler, so one that cannot be read does not cost the
    // others.
    for (pdf_obj* f : fields) {
        const std::size_t before = raws.size();
        if (!pdf::mupdf_try(doc.ctx(), [&] { read_field(doc.ctx(), f, raws); }))
            {
            // The entry is added before its parts are read, so an error midway leaves a
            // half-filled one that has to go.
            if (raws.size() > before) raws.pop_back();
            core::log_warn("signing", std::string("Error processing signature field: ") + fz_caught_message(doc.ctx()));
        }
    }
    return raws;
}

}  // namespace

std::vector<FoundSignature> scan_signatures(const Bytes& pdf, std::int64_t now) {
    std::vector<RawSignature> raws;
    try {
        raws = read_signatures(pdf);
    } catch (const std::exception& e) {
        core::log_warn("signing", std::string("Error verifying signatures: ") + e.what());
        return {};
    }
    std::vector<FoundSignature> found;
    for (const RawSignature& raw : raws) {
        FoundSignature sig;
        // Only a starting value: check_signature replaces it with the certificate's name when
        // there is a certificate.
        sig.signerName = raw.has_name ? raw.name : "Unknown Signer";
        if (raw.has_date) sig.signedAt = parse_pdf_date(raw.date);
        check_signature(pdf, raw.contents, raw.range, now, sig);
        // Set after the check, and for a valid signature only; otherwise it would overwrite the
        // explanation of the failure.
        if (sig.valid && raw.has_reason) sig.reason = raw.reason;
        found.push_back(std::move(sig));
    }
    return found;
}

}  // namespace kelvra::signing
