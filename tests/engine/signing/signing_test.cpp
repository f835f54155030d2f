/*
 * Signs small generated PDFs and checks the results with the project's own scan and with outside
 * programs such as pdfsig and qpdf. OpenSSL helpers build certificates and PKCS#12 files, so
 * imports can be tested on input with known contents. The usual path is an identity from
 * create_certificate or import_pkcs12, then sign_pdf, then scan_signatures on the returned bytes.
 * Signing and certificate creation take times in milliseconds, while the scan and
 * build_signed_data take seconds, hence the divisions by 1000. No test depends on another.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/user_error.h"
#include "signing/cms_signed_data.h"
#include "signing/pdf_signature.h"
#include "signing/signing_identity.h"
#include "signing/signing_session.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

namespace kelvra::signing {
namespace {

using test::PdfFile;

// The LL suffix makes the product 64-bit, and the type keeps later products 64-bit too: 800 days
// is 69,120,000,000 ms, far beyond 32 bits.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches would count separately. The phrases searched for here cannot overlap themselves.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Returns the tool's printed report and drops its exit status, so callers judge by the text. The
// PdfFile must live until the call returns, because the tool opens it by path.
std::string pdfsig(const PdfFile& file) { return test::run_tool("pdfsig " + file.path()).output; }

// An identity with `key`, a certificate for it issued by `issuer_key` (self-signed when null).
core::X509Ptr make_cert(EVP_PKEY* key, const std::string& cn, EVP_PKEY* issuer_key = nullptr,
                        const std::string& issuer_cn = "") {
    core::X509Ptr cert(X509_new());
    // X.509 versions are encoded from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    // Valid from one hour ago until 30 days ahead, both relative to the current clock, so a scan
    // made right after signing falls well inside the period.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
    // The name returned belongs to the certificate and is edited in place. The first -1 lets
    // OpenSSL measure the string, the second appends the entry at the end, and 0 starts a new name
    // component.
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // A self-signed certificate names itself as issuer, so `issuer_cn` is ignored unless an issuer
    // key is given.
    const std::string icn = issuer_key ? issuer_cn : cn;
    X509_NAME_add_entry_by_txt(X509_get_issuer_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(icn.c_str()), -1, -1, 0);
    X509_set_pubkey(cert.get(), key);
    // Signing comes last because the signature covers the names, dates and public key set above;
    // changing one of them afterwards would make it invalid.
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

// A PKCS#12 file holding `key`, `cert` and the `extra` certificates, protected by `password`.
Bytes make_p12(EVP_PKEY* key, X509* cert, const std::vector<X509*>& extra, const char* password) {
    core::X509StackPtr ca(sk_X509_new_null());
    // Pushing stores only the pointer, so the added reference is the stack's own share and the
    // caller's certificate stays owned by the caller.
    for (X509* c : extra) sk_X509_push(ca.get(), c), X509_up_ref(c);
    // "id" is the friendly name. The five zeros leave the encryption algorithms, iteration counts
    // and key type at OpenSSL's defaults.
    core::Pkcs12Ptr p12(PKCS12_create(password, "id", key, cert, ca.get(), 0, 0, 0, 0, 0));
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_PKCS12 allocates the buffer itself. The bytes are therefore
    // copied out and the buffer is released with OPENSSL_free.
    const int len = i2d_PKCS12(p12.get(), &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

// The arguments after the name are e-mail and organisation, left empty here. The certificate
// starts at the current time, so it is valid for signing and scanning straight away.
SigningIdentity fresh(const std::string& name = "Ada Lovelace") { return create_certificate(name, "", "", now_ms()); }

// ---- documents signed once and twice, checked by outside readers ----

struct Document {
    const char* label;
    Bytes bytes;
    const char* stamp;  // the stamp's box: lower right of the part of page 1 shown
};

// The cases vary what stamping and form handling depend on. A default page gives x = 332, because
// 332 + 260 + 20 reaches a right edge of 612. The cropped page is measured from its crop box, not
// its media box: right edge 500 - 20 - 260 = 220, and bottom 60 + 20 = 80. The rotated page
// expects the same box as an unrotated one, so the numbers are in the page's own unrotated
// coordinates.
std::vector<Document> documents() {
    test::PageSpec rotated;
    rotated.rotate = 90;
    rotated.lines = {{.text = "Rotated page"}};
    test::PageSpec cropped;
    cropped.crop_box = {50, 60, 500, 700};
    cropped.media_box = {20, 30, 600, 800};
    cropped.lines = {{.text = "Cropped page"}};
    test::PageSpec form;
    form.fields = {{.name = "address", .values = {"Main Street"}}};
    test::DocSpec compressed{.pages = {test::PageSpec{.lines = {{.text = "Packed"}}}, test::PageSpec{}}, .compress = true};
    return {
        {"hello", test::hello_pdf(), "332 20 260 70 re B"},
        {"rotated", test::build_pdf({rotated}), "332 20 260 70 re B"},
        {"cropped", test::build_pdf({cropped}), "220 80 260 70 re B"},
        {"form without signatures", test::build_pdf({form}), "332 20 260 70 re B"},
        {"compressed, two pages", test::build_pdf(compressed), "332 20 260 70 re B"},
    };
}

TEST(SignPdf, OnceAndTwiceValidForOutsideReadersAndTheScan) {
    const SigningIdentity first = fresh("First Signer");
    const SigningIdentity second = fresh("Second Signer");
    for (const Document& doc : documents()) {
        SCOPED_TRACE(doc.label);
        const Bytes once = sign_pdf(doc.bytes, first, now_ms());
        // Signing must append to the file and leave the existing bytes alone. This is also what
        // keeps a first signature valid when a second one is added, since its digest covers those
        // bytes.
        ASSERT_EQ(0, std::memcmp(once.data(), doc.bytes.data(), doc.bytes.size())) << "the original stays a prefix";
        const PdfFile once_file(once);
        EXPECT_EQ(0, once_file.qpdf_check().status) << once_file.qpdf_check().output;
        EXPECT_EQ(1u, count(pdfsig(once_file), "Signature is Valid.")) << pdfsig(once_file);

        const Bytes twice = sign_pdf(once, second, now_ms());
        const PdfFile twice_file(twice);
        EXPECT_EQ(0, twice_file.qpdf_check().status) << twice_file.qpdf_check().output;
        const std::string report = pdfsig(twice_file);
        EXPECT_EQ(2u, count(report, "Signature is Valid.")) << report;
        // Only the newer signature can cover the whole file; the older one ends where the first
        // signed version ended. Two such lines would mean that a byte range is wrong.
        EXPECT_EQ(1u, count(report, "Total document signed")) << report;

        // The scan reports signatures in signing order, older first, and the checks below index
        // into it. Hence the ASSERT on the size, which stops the test before an index goes out of
        // range.
        const auto found = scan_signatures(twice, now_ms() / 1000);
        ASSERT_EQ(2u, found.size());
        EXPECT_TRUE(found[0].valid && found[1].valid);
        EXPECT_EQ("First Signer", found[0].signerName);
        EXPECT_TRUE(found[0].coversEarlierRevision);
        EXPECT_EQ("Second Signer", found[1].signerName);
        EXPECT_FALSE(found[1].coversEarlierRevision);
        // For a valid signature `reason` carries the stated reason for signing; for an invalid one
        // it carries the message that says what failed.
        EXPECT_EQ(kSignatureReason, found[1].reason.value_or(""));
        // Both stamps on page 1, in the same place (text readers merge the two into one).
        const std::string qdf = twice_file.qdf();
        EXPECT_EQ(1u, count(twice_file.text(1), "Digitally Signed"));
        EXPECT_EQ(2u, count(qdf, doc.stamp)) << doc.stamp;
        // Both signature fields carry the same name, so a second signing adds another field beside
        // the first rather than replacing it.
        EXPECT_EQ(2u, count(qdf, "/T (Kelvra-DigitalSignature)"));
    }
}

// The fixed time 1,700,000,000,123 ms is 2023-11-14T22:13:20.123Z. The /M entry and the visible
// stamp drop the milliseconds, while /Subject keeps them.
TEST(SignPdf, WritesTheSignatureDictionaryFieldAndForm) {
    const SigningIdentity id = create_certificate("Grace Hopper", "grace@example.org", "Navy", now_ms());
    const Bytes signed_pdf = sign_pdf(test::hello_pdf(), id, 1'700'000'000'123);
    // qpdf's QDF form lays out dictionaries and arrays in a uniform way, one array item per line,
    // so entries can be matched as plain text. That is why the expected /Rect contains line
    // breaks. Its zero size makes the field itself invisible; the stamp seen on the page is drawn
    // separately. /SigFlags 3 combines "signatures exist" (1) with "append only" (2).
    const std::string qdf = PdfFile(signed_pdf).qdf();
    for (const char* entry : {"/Type /Sig", "/Filter /Adobe.PPKLite", "/SubFilter /adbe.pkcs7.detached",
                              "/Name (Grace Hopper)", "/M (D:20231114221320Z)", "/Reason (Document digitally signed)",
                              "/ContactInfo (CN=Grace Hopper, O=Navy, E=grace@example.org)", "/FT /Sig",
                              "/Rect [\n    0\n    0\n    0\n    0\n  ]", "/SigFlags 3",
                              "/Subject (Digitally signed by Grace Hopper on 2023-11-14T22:13:20.123Z)"})
        EXPECT_NE(std::string::npos, qdf.find(entry)) << entry;
    const std::string text = PdfFile(signed_pdf).text(1);
    EXPECT_NE(std::string::npos, text.find("Date: 2023-11-14 22:13:20 UTC")) << text;
}

TEST(SignPdf, FlippedByteMakesEveryReaderCallItInvalid) {
    Bytes signed_pdf = sign_pdf(test::hello_pdf(), fresh(), now_ms());
    const std::string marker = "Digitally signed by";
    // The match is case-sensitive: a lower-case "signed" finds the /Subject text, whereas the
    // stamp on the page says "Digitally Signed". Overwriting one letter in place keeps the length
    // and all offsets, so the file still parses and only the digest stops matching.
    const auto at = std::search(signed_pdf.begin(), signed_pdf.end(), marker.begin(), marker.end());
    ASSERT_NE(at, signed_pdf.end());
    *at = 'E';  // still a readable file, one byte of the signed range changed

    const auto found = scan_signatures(signed_pdf, now_ms() / 1000);
    // A broken signature is still reported, with its failure in `reason`, rather than left out of
    // the result.
    ASSERT_EQ(1u, found.size());
    EXPECT_FALSE(found[0].valid);
    EXPECT_EQ(kModifiedAfterSigning, found[0].reason.value_or(""));
    const std::string report = pdfsig(PdfFile(signed_pdf));
    EXPECT_EQ(0u, count(report, "Signature is Valid.")) << report;
    EXPECT_NE(std::string::npos, report.find("Digest Mismatch")) << report;
}

TEST(SignPdf, StampCutsLongNames) {
    // Signer names may take 30 characters. A longer one keeps 27 and gains "...", which makes 30
    // again. The third case shows that characters are counted, not bytes: its first 27 characters
    // take 31 bytes in UTF-8, and cutting by bytes could split a letter.
    struct Case {
        std::string name, stamped;
    } cases[] = {
        {std::string(30, 'a'), std::string(30, 'a')},
        {"Bartholomew Montgomery-Smithson", "Bartholomew Montgomery-Smit..."},  // 31 characters
        {"Ünïcödé names are cut by characters!", "Ünïcödé names are cut by ch..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stamped, stamp_signer_text(c.name)) << c.name;
    }
    // Issuer names have a limit of 35: exactly 35 pass unchanged, and 36 become 32 plus "...".
    EXPECT_EQ(std::string(35, 'i'), stamp_issuer_text(std::string(35, 'i')));
    EXPECT_EQ(std::string(32, 'i') + "...", stamp_issuer_text(std::string(36, 'i')));

    // Checks that the shortened name, not just the helper's return value, is what ends up on the
    // page.
    const Bytes signed_pdf = sign_pdf(test::hello_pdf(), fresh(cases[1].name), now_ms());
    EXPECT_NE(std::string::npos, PdfFile(signed_pdf).text(1).find("By: Bartholomew Montgomery-Smit..."));
}

TEST(SignPdf, EncryptedFileIsRefused) {
    const PdfFile plain(test::hello_pdf());
    const auto out = plain.dir() / "encrypted.pdf";
    // The user password is empty, so the file opens without asking for one. It must be refused all
    // the same, because the refusal depends on encryption and not on whether the file can be read.
    ASSERT_EQ(0, test::run_tool("qpdf --encrypt '' owner 256 -- " + plain.path() + " '" + out.string() + "'").status);
    std::ifstream in(out, std::ios::binary);
    const Bytes encrypted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        sign_pdf(encrypted, fresh(), now_ms());
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // also fails the test.
        ADD_FAILURE() << "an encrypted file was signed";
    } catch (const UserError& e) {
        EXPECT_STREQ("An encrypted PDF cannot be signed", e.what());
    }
}

// ---- identities ----

TEST(CreateCertificate, OneYearRsaWithTheTimeAsSerial) {
    const std::int64_t now = 1'766'000'000'000;  // 2025-12-17T19:33:20Z
    const SigningIdentity id = create_certificate("Ada", "ada@example.org", "Engines Ltd", now);
    EXPECT_EQ("CN=Ada, O=Engines Ltd, E=ada@example.org", id.info.subject);
    // A created certificate is self-signed, so both names are equal and the chain is empty.
    EXPECT_EQ(id.info.subject, id.info.issuer);
    EXPECT_EQ("RSA", id.info.keyType);
    EXPECT_EQ(2048, EVP_PKEY_get_bits(id.privateKey.get()));
    EXPECT_EQ(now / 1000, id.info.validFrom);
    EXPECT_EQ(now / 1000 + 365LL * 24 * 3600, id.info.validTo);  // 2026 has no 29 February
    // The serial number is the creation time in milliseconds, written in upper-case hex:
    // 1,766,000,000,000 is 0x19B2DCD7C00. The validity dates above are in seconds.
    EXPECT_EQ("19B2DCD7C00", id.info.serialNumber);
    EXPECT_TRUE(id.chain.empty());
    // Empty e-mail and organisation are left out of the subject instead of appearing as empty O=
    // and E= parts.
    EXPECT_EQ("CN=Ada", create_certificate("Ada", "", "", now).info.subject);
}

TEST(ImportPkcs12, PasswordsAndTheirMessages) {
    core::PkeyPtr key(EVP_RSA_gen(2048));
    core::X509Ptr cert = make_cert(key.get(), "Holder");
    const Bytes p12 = make_p12(key.get(), cert.get(), {}, "s3cret");
    EXPECT_EQ("CN=Holder", import_pkcs12(p12, "s3cret").info.subject);
    try {
        import_pkcs12(p12, "wrong");
        ADD_FAILURE() << "a wrong password imported";
    } catch (const UserError& e) {
        EXPECT_STREQ("Incorrect certificate password", e.what());
    }
    // An empty password is a legitimate choice and must open a file made with one, not be treated
    // as a missing password.
    const Bytes empty = make_p12(key.get(), cert.get(), {}, "");
    EXPECT_EQ("CN=Holder", import_pkcs12(empty, "").info.subject);
    try {
        import_pkcs12(Bytes{'n', 'o', 't', ' ', 'p', '1', '2'}, "x");
        ADD_FAILURE() << "garbage imported";
    } catch (const UserError& e) {
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix and leaves the detail after it open.
        EXPECT_EQ(0, std::string(e.what()).rfind("Failed to parse PKCS#12 file: ", 0)) << e.what();
    }
}

// Older tools encrypt the certificates with RC2-40, which OpenSSL 3 keeps in its legacy
// provider: such a file is made by the openssl tool in its own process, so this one has loaded
// nothing but what the import loads.
TEST(ImportPkcs12, IdentityFromAnOlderToolImports) {
    core::PkeyPtr key(EVP_RSA_gen(2048));
    core::X509Ptr cert = make_cert(key.get(), "Old Export");
    test::TempDir dir;
    const auto key_pem = dir.path() / "key.pem", cert_pem = dir.path() / "cert.pem", p12_file = dir.path() / "id.p12";
    {
        // The enclosing block destroys both BIOs before the openssl tool runs; until then buffered
        // output might not have reached the files. The key is written without encryption, so the
        // tool needs no password for it.
        core::BioPtr out(BIO_new_file(key_pem.c_str(), "w"));
        ASSERT_EQ(1, PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr));
        core::BioPtr cert_out(BIO_new_file(cert_pem.c_str(), "w"));
        ASSERT_EQ(1, PEM_write_bio_X509(cert_out.get(), cert.get()));
    }
    const auto made = test::run_tool("openssl pkcs12 -export -legacy -passout pass:old -inkey " + key_pem.string() +
                                     " -in " + cert_pem.string() + " -out " + p12_file.string());
    ASSERT_TRUE(std::filesystem::exists(p12_file)) << made.output;
    const auto info = test::run_tool("openssl pkcs12 -info -noout -legacy -passin pass:old -in " + p12_file.string()).output;
    ASSERT_NE(std::string::npos, info.find("RC2")) << info;  // really the old encryption
    std::ifstream in(p12_file, std::ios::binary);
    // The empty braces stand for a default-constructed iterator, which marks the end of the
    // stream.
    const Bytes p12{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ("CN=Old Export", import_pkcs12(p12, "old").info.subject);
}

TEST(ImportPkcs12, TwoCertificatesFirstSignsBothEmbedded) {
    core::PkeyPtr ca_key(EVP_RSA_gen(2048));
    core::PkeyPtr key(EVP_RSA_gen(2048));
    core::X509Ptr ca = make_cert(ca_key.get(), "Test Authority");
    // The leaf carries the authority's name as issuer and is signed with the authority's key, so
    // the two certificates form a real chain.
    core::X509Ptr leaf = make_cert(key.get(), "Leaf Person", ca_key.get(), "Test Authority");
    const SigningIdentity id = import_pkcs12(make_p12(key.get(), leaf.get(), {ca.get()}, "pw"), "pw");
    EXPECT_EQ("CN=Leaf Person", id.info.subject);
    EXPECT_EQ("CN=Test Authority", id.info.issuer);
    // The chain holds only the extra certificates; the signer's own is kept apart from it.
    ASSERT_EQ(1u, id.chain.size());

    const Bytes cms_der = build_signed_data(id, Bytes{'x'}, now_ms() / 1000);
    // d2i_CMS_ContentInfo moves the pointer it is given past what it read, so it gets a copy and
    // not the buffer's own start.
    const unsigned char* p = cms_der.data();
    core::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
    ASSERT_TRUE(cms);
    core::X509StackPtr certs(CMS_get1_certs(cms.get()));
    ASSERT_EQ(2, sk_X509_num(certs.get()));
    // The signer's certificate must come first and its issuer second.
    EXPECT_EQ(0, X509_cmp(sk_X509_value(certs.get(), 0), leaf.get()));
    EXPECT_EQ(0, X509_cmp(sk_X509_value(certs.get(), 1), ca.get()));

    const Bytes signed_pdf = sign_pdf(test::hello_pdf(), id, now_ms());
    const auto found = scan_signatures(signed_pdf, now_ms() / 1000);
    ASSERT_EQ(1u, found.size());
    EXPECT_TRUE(found[0].valid);
    EXPECT_EQ("Leaf Person", found[0].signerName);
    EXPECT_NE(std::string::npos, PdfFile(signed_pdf).text(1).find("Issuer: Test Authority"));
}

// CMS carries an ECDSA signature as a DER structure of two integers, not as the two values joined
// together. pdfsig acts as the independent judge of that encoding, so the test does not rest on
// our scan alone.
TEST(ImportPkcs12, EcdsaKeySignsWithDerSignatures) {
    core::PkeyPtr key(EVP_EC_gen("P-256"));
    core::X509Ptr cert = make_cert(key.get(), "Curve Signer");
    const SigningIdentity id = import_pkcs12(make_p12(key.get(), cert.get(), {}, "pw"), "pw");
    EXPECT_EQ("ECDSA", id.info.keyType);
    const Bytes signed_pdf = sign_pdf(test::hello_pdf(), id, now_ms());
    EXPECT_EQ(1u, count(pdfsig(PdfFile(signed_pdf)), "Signature is Valid."));
    const auto found = scan_signatures(signed_pdf, now_ms() / 1000);
    ASSERT_EQ(1u, found.size());
    EXPECT_TRUE(found[0].valid);
}

// ---- the scan ----

TEST(ScanSignatures, CertificateOutsideItsValidity) {
    // One reading of the clock serves both cases, so the offsets are exact.
    const std::int64_t now = now_ms();
    struct Case {
        const char* label;
        std::int64_t made_at_ms, checked_at_ms;
        const char* reason;
    } cases[] = {
        {"expired", now - 800 * kDayMs, now, "Certificate has expired"},
        {"not yet valid", now + 10 * kDayMs, now, "Certificate not yet valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SigningIdentity id = create_certificate("Time Traveller", "", "", c.made_at_ms);
        const auto found = scan_signatures(sign_pdf(test::hello_pdf(), id, c.made_at_ms), c.checked_at_ms / 1000);
        ASSERT_EQ(1u, found.size());
        EXPECT_FALSE(found[0].valid);
        EXPECT_EQ(c.reason, found[0].reason.value_or(""));
        EXPECT_EQ("Time Traveller", found[0].signerName);
        // The signer and signing time are still reported for an invalid signature. The ASSERT
        // protects the dereference below.
        ASSERT_TRUE(found[0].signedAt);
        EXPECT_EQ(c.made_at_ms / 1000, *found[0].signedAt);
    }
}

TEST(ScanSignatures, NothingToFind) {
    test::PageSpec form;
    form.fields = {{.name = "name", .values = {"x"}}, {.kind = test::FieldSpec::Kind::Checkbox, .name = "ok"}};
    EXPECT_TRUE(scan_signatures(test::build_pdf({form}), 0).empty());
    EXPECT_TRUE(scan_signatures(test::hello_pdf(), 0).empty());
    // A bare header cannot be read as a document; the scan answers with an empty list instead of
    // throwing.
    EXPECT_TRUE(scan_signatures(Bytes{'%', 'P', 'D', 'F'}, 0).empty());
    // A signature field that was never signed has no value.
    const Bytes unsigned_field = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "<< /FT /Sig /T (empty) /Rect [0 0 0 0] >>",
    });
    // The references show the numbering: the strings are objects 1 to 4 in the order given, so the
    // field is object 4. It has /FT /Sig but no /V, so the field type alone must not count as a
    // signature.
    EXPECT_TRUE(scan_signatures(unsigned_field, 0).empty());
}

// The byte range and CMS bytes of the signature of a file we signed once.
struct Written {
    // Two pairs of offset and length: the part before the signature's hex string and the part
    // after it.
    std::vector<std::int64_t> range;
    Bytes cms;
};
// Works on the raw bytes and takes the first /ByteRange, which is why the file may be signed only
// once. If the entry is missing or has fewer than four numbers, `cms` stays empty and the caller's
// check of the range size catches it.
Written written_signature(const Bytes& pdf) {
    const std::string text(pdf.begin(), pdf.end());
    const auto at = text.find("/ByteRange[");
    Written w;
    if (at == std::string::npos) return w;
    // The marker "/ByteRange[" is 11 characters long, so reading starts at the first number.
    std::istringstream numbers(text.substr(at + 11, 60));
    for (std::int64_t n; w.range.size() < 4 && numbers >> n;) w.range.push_back(n);
    if (w.range.size() != 4) return w;
    // The gap between the two parts is the hex string with its angle brackets. With a range of 0
    // 100 110 ..., "<" is at 100 and ">" at 109, so the pairs start at 101, 103, 105 and 107 and
    // give four bytes. The upper bound keeps the closing bracket out of the last pair.
    for (auto i = w.range[1] + 1; i + 1 < w.range[2] - 1; i += 2)
        w.cms.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(static_cast<std::size_t>(i), 2), nullptr, 16)));
    return w;
}

// The file itself stays intact; only the contents and range passed to check_signature change. The
// range must start at 0, leave exactly the signature as its gap and end within the file. Adding
// INT64_MAX to an offset would overflow, so that case also checks how the bounds are compared. A
// range one byte short passes these rules and fails on the digest instead, hence its different
// reason.
TEST(ScanSignatures, UntrustedContentsAndRangesAreInvalidNotFatal) {
    const Bytes good = sign_pdf(test::hello_pdf(), fresh(), now_ms());
    const Written w = written_signature(good);
    ASSERT_EQ(4u, w.range.size());
    const std::int64_t size = static_cast<std::int64_t>(good.size());
    const std::vector<std::int64_t> r = w.range;
    struct Case {
        const char* label;
        Bytes contents;
        std::vector<std::int64_t> range;
        const char* reason;  // empty: valid
    } cases[] = {
        {"as written", w.cms, r, ""},
        {"empty contents", {}, r, "Invalid CMS structure"},
        {"not DER", Bytes(300, 0x30), r, "Invalid CMS structure"},
        {"truncated", Bytes(w.cms.begin(), w.cms.begin() + 40), r, "Invalid CMS structure"},
        {"no range", w.cms, {}, "Signature does not cover the document"},
        {"past the end", w.cms, {0, r[1], r[2], r[3] + 1}, "Signature does not cover the document"},
        {"huge numbers", w.cms, {0, r[1], r[2], INT64_MAX}, "Signature does not cover the document"},
        {"negative", w.cms, {0, r[1], r[2], -5}, "Signature does not cover the document"},
        {"not from 0", w.cms, {1, r[1] - 1, r[2], r[3]}, "Signature does not cover the document"},
        {"gap not the signature", w.cms, {0, 100, r[2], r[3]}, "Signature does not cover the document"},
        {"odd count", w.cms, {0, r[1], r[2]}, "Signature does not cover the document"},
        {"fewer bytes", w.cms, {0, r[1], r[2], r[3] - 1}, kModifiedAfterSigning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new result for each case, so nothing from an earlier one can carry over.
        FoundSignature sig;
        check_signature(good, c.contents, c.range, now_ms() / 1000, sig);
        EXPECT_EQ(std::string(c.reason).empty(), sig.valid);
        if (!sig.valid) {
            EXPECT_EQ(c.reason, sig.reason.value_or(""));
        }
    }
    // Offset plus length of the second part reaches the end of the file, which confirms that "past
    // the end" really is one byte too far.
    EXPECT_EQ(size, r[2] + r[3]);
}

TEST(SigningSession, FailedImportKeepsTheIdentityAndClearDropsIt) {
    SigningSession session;
    EXPECT_FALSE(session.info());
    try {
        session.sign(test::hello_pdf(), now_ms());
        ADD_FAILURE() << "signed without an identity";
    } catch (const UserError& e) {
        EXPECT_STREQ("No certificate loaded", e.what());
    }
    session.create("Kept Person", "", "", now_ms());
    // The password has to be a named variable because the session clears it through the reference,
    // even when the import throws.
    std::string password = "not the password";
    EXPECT_THROW(session.import(Bytes{1, 2, 3}, password), UserError);
    EXPECT_TRUE(password.empty()) << "the password copy is wiped";
    ASSERT_TRUE(session.info());
    // A failed import must leave the earlier identity in place, and the next line shows that it
    // can still sign.
    EXPECT_EQ("CN=Kept Person", session.info()->subject);
    EXPECT_EQ(1u, scan_signatures(session.sign(test::hello_pdf(), now_ms()), now_ms() / 1000).size());
    session.clear();
    EXPECT_FALSE(session.info());
}

// Only the last extension is removed, so "a.pdf.pdf" keeps its inner one. The new extension is
// lower case whatever the original was, and a name that is nothing but ".pdf" leaves just the
// suffix.
TEST(SignedDocumentName, DropsOneFinalPdfOfAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report_digitally_signed.pdf"},
        {"REPORT.PDF", "REPORT_digitally_signed.pdf"},
        {"a.pdf.pdf", "a.pdf_digitally_signed.pdf"},
        {"notes", "notes_digitally_signed.pdf"},
        {".pdf", "_digitally_signed.pdf"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(expected, signed_document_name(name)) << name;
}

// The "D:" prefix and the zone are optional, and a missing zone is read as UTC. A missing time
// means midnight: 22:13:20 is 80,000 seconds, and 1,700,000,000 - 80,000 = 1,699,920,000. A
// malformed or empty date gives no value rather than a partial one.
TEST(ParsePdfDate, FieldsAndMissingParts) {
    EXPECT_EQ(1700000000, parse_pdf_date("D:20231114221320Z"));
    EXPECT_EQ(1700000000, parse_pdf_date("20231114221320"));
    EXPECT_EQ(1699920000, parse_pdf_date("D:20231114"));
    EXPECT_EQ(std::nullopt, parse_pdf_date("D:20x3"));
    EXPECT_EQ(std::nullopt, parse_pdf_date(""));
}

}  // namespace
}  // namespace kelvra::signing
