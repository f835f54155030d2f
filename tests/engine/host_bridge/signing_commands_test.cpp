// The signing tool's commands through the request surface: the identity stays in the engine, the
// view gets descriptions, signed copies and the scan; errors carry the tool's texts.
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "core/openssl_handles.h"
#include "support/pdf_builder.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// The engine holds one current signing identity, which create and import set and which clear and
// the data wipe remove. Signing uses that identity and names no certificate in its arguments, so
// the order of the calls within a test matters.
class SigningCommandsTest : public test::RoutedEngineTest {};

// A PKCS#12 file of a new RSA key and a self-signed certificate, under `password`.
std::vector<std::uint8_t> pkcs12(const char* password) {
    core::PkeyPtr key(EVP_RSA_gen(2048));
    core::X509Ptr cert(X509_new());
    // Both times are offsets in seconds from now, so the certificate is valid for one hour from
    // the moment it is made.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Imported"), -1, -1, 0);
    // Using the subject as issuer makes the certificate self-signed. Names, dates and public key
    // must all be set before X509_sign, since the signature covers them.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // The null argument means no further certificates, and the zeros select OpenSSL's default
    // algorithms, iteration counts and key type.
    core::Pkcs12Ptr p12(PKCS12_create(password, "id", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
    unsigned char* der = nullptr;
    // With `der` null, OpenSSL allocates the buffer and points `der` at its start. The bytes are
    // copied into the vector before OPENSSL_free releases it.
    const int len = i2d_PKCS12(p12.get(), &der);
    std::vector<std::uint8_t> out(der, der + len);
    OPENSSL_free(der);
    return out;
}

TEST_F(SigningCommandsTest, CreateSignScanAndClear) {
    EXPECT_EQ(command("editor.createCertificate", {{"name", "  "}}, 422)["error"], "Please enter your name");
    const auto pdf = upload(test::hello_pdf());
    // Must run before a certificate is created, because the refusal depends on the engine holding
    // none.
    EXPECT_EQ(command("editor.signPdf", {{"blob", pdf}, {"name", "x.pdf"}}, 422)["error"], "No certificate loaded");

    const json info = command("editor.createCertificate", {{"name", "Ada"}, {"email", "ada@example.org"}});
    EXPECT_EQ(info["subject"], "CN=Ada, E=ada@example.org");
    EXPECT_EQ(info["keyType"], "RSA");
    EXPECT_EQ(command("editor.signingCertificate", json::object()), info);

    // The ending is dropped whatever its case, so "Report.PDF" becomes
    // "Report_digitally_signed.pdf" and not "Report.PDF_digitally_signed.pdf".
    const json signed_doc = command("editor.signPdf", {{"blob", pdf}, {"name", "Report.PDF"}});
    EXPECT_EQ(signed_doc["name"], "Report_digitally_signed.pdf");
    const json found = command("editor.scanSignatures", {{"blob", signed_doc["blob"]}});
    ASSERT_EQ(found["signatures"].size(), 1u);
    EXPECT_EQ(found["signatures"][0]["valid"], true);
    EXPECT_EQ(found["signatures"][0]["signerName"], "Ada");
    EXPECT_EQ(found["signatures"][0]["reason"], "Document digitally signed");
    EXPECT_TRUE(found["signatures"][0]["revisionNote"].is_null());
    // Signing made a new blob: the uploaded one still scans as unsigned.
    EXPECT_EQ(command("editor.scanSignatures", {{"blob", pdf}})["signatures"], json::array());

    command("editor.clearCertificate", json::object());
    EXPECT_TRUE(command("editor.signingCertificate", json::object()).is_null());
}

TEST_F(SigningCommandsTest, ImportReadsThePasswordAndDropsTheFile) {
    EXPECT_EQ(command("editor.importCertificate", {{"password", "x"}}, 422)["error"], "Please select a certificate file first");
    const auto file = pkcs12("right");
    const auto wrong = upload(file);
    EXPECT_EQ(command("editor.importCertificate", {{"blob", wrong}, {"password", "wrong"}}, 422)["error"],
              "Incorrect certificate password");
    // A failed import uses up the upload too, which is why the next attempt uploads the file again
    // instead of reusing `wrong`.
    EXPECT_FALSE(engine.blobs().get(wrong)) << "the PKCS#12 bytes are not kept";
    EXPECT_TRUE(command("editor.signingCertificate", json::object()).is_null());

    const json info = command("editor.importCertificate", {{"blob", upload(file)}, {"password", "right"}});
    EXPECT_EQ(info["subject"], "CN=Imported");
    // The data wipe forgets the identity with everything else.
    engine.commands().call("storage.wipe", json::object());
    EXPECT_TRUE(command("editor.signingCertificate", json::object()).is_null());
}

}  // namespace
