/*
 * Signs a PDF by appending one update whose size is fixed before the signature exists. The stamp
 * and a signature dictionary with placeholder numbers and a run of zeros are added and saved; the
 * placeholders are then found in the written bytes and overwritten in place. The byte range goes
 * in first because it is itself signed, then everything outside the reserved hex string is signed,
 * and the CMS is written into that string. After the save no byte may move, or the offsets and the
 * digest would no longer hold.
 */
#include "signing/pdf_signature.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/edit_document.h"
#include "pdf/page_writer.h"
#include "signing/cms_signed_data.h"
#include "storage/clock.h"

namespace kelvra::signing {

using editing::EditDocument;
using pdf::DocumentResources;
using pdf::PageWriter;
using pdf::pdf_hex;
using pdf::pdf_num;
using pdf::StandardFont;

namespace {

// Ten digits (the widest number MuPDF writes into an array): every real byte range of a file up
// to that size fits in their place, and the three in a row are found by text.
constexpr int kRangePlaceholder = 1999999999;
// Must stay the same number as kRangePlaceholder, three times with single spaces; otherwise the
// search after saving finds nothing and signing fails.
constexpr std::string_view kRangeText = "1999999999 1999999999 1999999999";

struct tm utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    return tm;
}

// strftime returns 0 when the result does not fit into the 64 bytes, which gives an empty string.
std::string format_time(std::int64_t seconds, const char* format) {
    const struct tm tm = utc(seconds);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// The two limits differ so that the dots fit in: with 30 and 27, a text of 30 characters stays
// whole and one of 31 becomes 27 plus three dots, again 30. Lengths are counted in code points, so
// a multi-byte letter counts once.
std::string cut(const std::string& text, std::size_t longer_than, std::size_t keep) {
    if (core::code_point_count(text) <= longer_than) return text;
    return std::string(core::truncate_utf8(text, keep)) + "...";
}

// `op` picks what the colour applies to: "rg" sets the fill colour, also used for text, and "RG"
// the stroke colour.
std::string rgb(double r, double g, double b, const char* op) {
    return pdf_num(r) + ' ' + pdf_num(g) + ' ' + pdf_num(b) + ' ' + op + '\n';
}

// The text is written as a hex string, so brackets and backslashes in a name need no escaping. It
// is encoded to match the standard fonts, and characters outside that set are lost.
std::string text_line(const std::string& font, double size, double x, double y, const std::string& utf8) {
    return "BT /" + font + ' ' + pdf_num(size) + " Tf " + pdf_num(x) + ' ' + pdf_num(y) + " Td " +
           pdf_hex(core::encode_win_ansi_lossy(utf8)) + " Tj ET\n";
}

// The part of the page a reader shows: the crop box within the media box (the media box without one).
fz_rect visible_box(EditDocument& doc, const PageWriter& page) {
    const fz_rect media{static_cast<float>(page.x0()), static_cast<float>(page.y0()),
                        static_cast<float>(page.x0() + page.width()), static_cast<float>(page.y0() + page.height())};
    fz_rect shown = media;
    pdf_obj* page_obj = doc.page_object(0);
    pdf::mupdf(doc.ctx(), [&shown, media, page_obj](fz_context* c) noexcept {
        pdf_obj* crop = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(CropBox));
        if (!pdf_is_array(c, crop)) return;
        // A crop box that reaches past the media box is clipped to it; one that lies wholly
        // outside leaves an empty rectangle and is ignored.
        const fz_rect r = fz_intersect_rect(pdf_to_rect(c, crop), media);
        if (!fz_is_empty_rect(r)) shown = r;
    });
    return shown;
}

// The "Digitally Signed" box at the lower right of page 1, inside the part of the page shown.
void draw_stamp(EditDocument& doc, const std::string& signer, const std::string& issuer, std::int64_t now) {
    DocumentResources res(doc.ctx(), doc.doc());
    PageWriter page(res, doc.page_object(0));
    const std::string bold = page.font_name(res.standard_font(StandardFont::HelveticaBold));
    const std::string regular = page.font_name(res.standard_font(StandardFont::Helvetica));
    const fz_rect shown = visible_box(doc, page);
    const double oy = shown.y0;
    // The box is 260 wide, so this leaves 20 units at the right edge: on a page shown from 0 to
    // 595 it runs from 315 to 575, and upwards from 20 to 90.
    const double x = shown.x1 - 280;
    std::string& ops = page.ops();
    // The q here and the Q at the end enclose the stamp's colours and line width, so they do not
    // leak into other page content.
    ops = "q\n" + rgb(0.92, 0.95, 1, "rg") + rgb(0.4, 0.5, 0.92, "RG") + "1 w " + pdf_num(x) + ' ' +
          pdf_num(oy + 20) + " 260 70 re B\n";
    ops += rgb(0.2, 0.3, 0.7, "rg") + text_line(bold, 10, x + 8, oy + 74, "Digitally Signed");
    ops += rgb(0.2, 0.2, 0.2, "rg") + text_line(regular, 8, x + 8, oy + 58, "By: " + stamp_signer_text(signer));
    ops += rgb(0.3, 0.3, 0.3, "rg") +
           text_line(regular, 7, x + 8, oy + 44, "Date: " + format_time(now, "%Y-%m-%d %H:%M:%S") + " UTC");
    ops += text_line(regular, 7, x + 8, oy + 32, "Issuer: " + stamp_issuer_text(issuer));
    ops += "Q\n";
    page.commit();
}

// Filled before MuPDF is entered: its errors leave by longjmp, which skips C++ destructors, so no
// string may be built among its calls.
struct SignatureEntries {
    std::string name, contact, subject, date;
    std::string zeros;  // the reserved room for the CMS
};

// The signature dictionary (with placeholders), its field on page 1 and the form entries.
// MuPDF calls only.
void add_signature_objects(fz_context* ctx, pdf_document* doc, const SignatureEntries& e) {
    pdf_obj* info = editing::info_dict(ctx, doc);
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Subject), e.subject.c_str());

    // The dictionary becomes an object of its own, and the handle to it is owned here. The
    // fz_always blocks drop both handles on success and on failure, and the rethrow passes the
    // error on.
    pdf_obj* sig = pdf_add_new_dict(ctx, doc, 9);
    fz_try(ctx) {
        pdf_dict_put(ctx, sig, PDF_NAME(Type), PDF_NAME(Sig));
        pdf_dict_put(ctx, sig, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
        pdf_dict_put(ctx, sig, PDF_NAME(SubFilter), PDF_NAME(adbe_pkcs7_detached));
        pdf_dict_put_text_string(ctx, sig, PDF_NAME(Name), e.name.c_str());
        pdf_dict_put_string(ctx, sig, PDF_NAME(M), e.date.c_str(), e.date.size());
        pdf_dict_put_text_string(ctx, sig, PDF_NAME(Reason), kSignatureReason);
        pdf_dict_put_text_string(ctx, sig, PDF_NAME(ContactInfo), e.contact.c_str());
        pdf_obj* range = pdf_dict_put_array(ctx, sig, PDF_NAME(ByteRange), 4);
        // The first number is 0 for every signed file, so only the other three need placeholders.
        pdf_array_push_int(ctx, range, 0);
        for (int i = 0; i < 3; ++i) pdf_array_push_int(ctx, range, kRangePlaceholder);
        // Zero bytes: MuPDF writes them as a hex string, which is replaced in place later.
        pdf_dict_put_drop(ctx, sig, PDF_NAME(Contents), pdf_new_string(ctx, e.zeros.data(), e.zeros.size()));

        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* field = pdf_add_new_dict(ctx, doc, 9);
        fz_try(ctx) {
            pdf_dict_put(ctx, field, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, field, PDF_NAME(Subtype), PDF_NAME(Widget));
            pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Sig));
            pdf_dict_put_text_string(ctx, field, PDF_NAME(T), kSignatureFieldName);
            pdf_dict_put(ctx, field, PDF_NAME(V), sig);
            pdf_dict_put(ctx, field, PDF_NAME(P), page);
            // The field itself takes no room on the page; what a reader sees is the stamp in the
            // page content.
            pdf_dict_put_rect(ctx, field, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
            pdf_dict_put_int(ctx, field, PDF_NAME(F), 132);  // print, locked

            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            // An existing array is extended, so the page keeps its other annotations. The form and
            // its field list below are treated the same way.
            if (!pdf_is_array(ctx, annots)) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
            pdf_array_push(ctx, annots, field);

            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
            if (!pdf_is_dict(ctx, form)) {
                pdf_obj* made = pdf_add_new_dict(ctx, doc, 2);
                // This hands our reference to the root dictionary, which keeps `made` alive while
                // it is used as `form` below.
                pdf_dict_put_drop(ctx, root, PDF_NAME(AcroForm), made);
                form = made;
            }
            pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
            if (!pdf_is_array(ctx, fields)) fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
            pdf_array_push(ctx, fields, field);
            pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), 3);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, field); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, sig); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Searches the half-open span from `from` to `to`; a hit must end at or before `to`. The test on
// the size also covers a text longer than the span's end.
std::size_t find(const Bytes& b, std::string_view what, std::size_t from, std::size_t to) {
    if (to > b.size() || what.size() > to) return std::string::npos;
    for (std::size_t i = from; i + what.size() <= to; ++i)
        if (std::memcmp(b.data() + i, what.data(), what.size()) == 0) return i;
    return std::string::npos;
}

// Offsets into the whole output file, not into the appended part.
struct Placeholders {
    std::size_t range_open, range_close;  // '[' and ']'
    std::size_t contents_open, contents_close;  // '<' and '>'
};

// Where the incremental update (after `from`) wrote the two placeholders.
Placeholders find_placeholders(const Bytes& b, std::size_t from, std::size_t contents_size) {
    const auto broken = [] { return UserError("Failed to sign PDF"); };
    // Starting at the end of the old file keeps the search away from the ranges of earlier
    // signatures.
    const std::size_t numbers = find(b, kRangeText, from, b.size());
    if (numbers == std::string::npos) throw broken();
    Placeholders p{};
    p.range_open = numbers;
    while (p.range_open > from && b[p.range_open] != '[') --p.range_open;
    p.range_close = numbers + kRangeText.size();
    while (p.range_close < b.size() && b[p.range_close] != ']') ++p.range_close;
    const std::size_t object = find(b, "endobj", numbers, b.size());
    // The order of the keys in the written dictionary is not relied on: the walk goes back to the
    // start of the object, so /Contents is found before or after /ByteRange.
    std::size_t start = p.range_open;
    while (start > from && std::memcmp(b.data() + start, " obj", 4) != 0) --start;
    // The search ends at this object's "endobj", because a page object further on may have a
    // /Contents of its own.
    const std::size_t key = find(b, "/Contents", start, object == std::string::npos ? b.size() : object);
    if (key == std::string::npos) throw broken();
    // 9 is the length of "/Contents".
    p.contents_open = key + 9;
    while (p.contents_open < b.size() && b[p.contents_open] != '<') ++p.contents_open;
    // Each reserved byte takes two hex digits: with '<' at 5000 and 5304 bytes, '>' is expected at
    // 5001 + 10608 = 15609. If another character stands there, the string was not written as hex
    // and signing stops.
    p.contents_close = p.contents_open + 1 + 2 * contents_size;
    if (p.range_close >= b.size() || p.contents_close >= b.size() || b[p.contents_close] != '>') throw broken();
    return p;
}

}  // namespace

std::string signed_document_name(const std::string& name) {
    std::string base = name;
    if (base.size() >= 4) {
        // Only this copy is lowered; "Report.PDF" becomes "Report_digitally_signed.pdf" with its
        // capital kept.
        std::string ext = base.substr(base.size() - 4);
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == ".pdf") base.resize(base.size() - 4);
    }
    return base + "_digitally_signed.pdf";
}

std::string stamp_signer_text(const std::string& name) { return cut(name, 30, 27); }
std::string stamp_issuer_text(const std::string& name) { return cut(name, 35, 32); }

Bytes sign_pdf(const Bytes& input, const SigningIdentity& identity, std::int64_t now_ms) {
    if (!identity.privateKey || !identity.certificate) throw UserError("Failed to sign PDF");
    signing_key_type(identity.privateKey.get());
    // Signing times have whole seconds; the milliseconds survive only in what iso_time makes of
    // `now_ms`.
    const std::int64_t now = now_ms / 1000;

    // A damaged file cannot take an update in place: it is rewritten whole first.
    Bytes base = input;
    EditDocument doc = EditDocument::load(base);
    if (doc.was_repaired()) {
        base = doc.save();
        // Loaded again because `doc` and `base` must describe the same bytes: the update is
        // appended to `base`, and its size marks where the placeholder search begins.
        doc = EditDocument::load(base);
    }
    if (doc.page_count() < 1) throw UserError("Failed to sign PDF");
    // Its strings, the signature's among them, would be encrypted on writing.
    if (doc.doc()->crypt) throw UserError("An encrypted PDF cannot be signed");

    const std::string signer = common_name(X509_get_subject_name(identity.certificate.get()));
    const std::string issuer = common_name(X509_get_issuer_name(identity.certificate.get()));
    // Drawn before the save, so the signature covers the stamp too.
    draw_stamp(doc, signer, issuer, now);

    // Room for the signature: the certificates, the signature and the CMS framing, doubled as hex.
    std::size_t certificates = static_cast<std::size_t>(i2d_X509(identity.certificate.get(), nullptr));
    for (const auto& c : identity.chain) certificates += static_cast<std::size_t>(i2d_X509(c.get(), nullptr));
    // The last entry is an upper estimate, since the CMS cannot be made before the file is laid
    // out. With 3000 bytes of certificates and a 2048-bit RSA key it is 3000 + 256 + 2048 = 5304
    // zero bytes, or 10608 hex digits in the file.
    const SignatureEntries entries{
        signer,
        identity.info.subject,
        "Digitally signed by " + signer + " on " + storage::iso_time(now_ms),
        format_time(now, "D:%Y%m%d%H%M%SZ"),
        std::string(certificates + static_cast<std::size_t>(EVP_PKEY_get_size(identity.privateKey.get())) + 2048, '\0'),
    };
    pdf::mupdf(doc.ctx(), [&doc, &entries](fz_context* c) noexcept { add_signature_objects(c, doc.doc(), entries); });
    Bytes out = doc.save_incremental(base);

    const Placeholders p = find_placeholders(out, base.size(), entries.zeros.size());
    const std::size_t after = p.contents_close + 1;
    // The gap includes both angle brackets. With '<' at 5000, '>' at 15609 and a file of 16000
    // bytes, the text is "0 5000 15610 390".
    const std::string range = "0 " + std::to_string(p.contents_open) + ' ' + std::to_string(after) + ' ' +
                              std::to_string(out.size() - after);
    const std::size_t room = p.range_close - p.range_open - 1;
    if (range.size() > room) throw UserError("Failed to sign PDF");
    // The real numbers are mostly shorter than the placeholders; blanks fill the rest, which PDF
    // allows inside an array.
    std::memset(out.data() + p.range_open + 1, ' ', room);
    std::memcpy(out.data() + p.range_open + 1, range.data(), range.size());

    // Copied only after the byte range is in place, because those numbers are part of what is
    // signed.
    Bytes signed_bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p.contents_open));
    signed_bytes.insert(signed_bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(after), out.end());
    const Bytes cms = build_signed_data(identity, signed_bytes, now);
    // A shorter CMS is fine: the digits behind it stay '0', and the DER length at its start tells
    // a reader where it ends.
    if (cms.size() > entries.zeros.size()) throw UserError("Failed to sign PDF");
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::size_t at = p.contents_open + 1;
    for (std::uint8_t byte : cms) {
        out[at++] = static_cast<std::uint8_t>(kDigits[byte >> 4]);
        out[at++] = static_cast<std::uint8_t>(kDigits[byte & 15]);
    }
    return out;
}

}  // namespace kelvra::signing
