// `kelvra sign` and `kelvra verify` as a user runs them, checked by pdfsig and qpdf: signed once
// and twice, a PKCS#12 identity with its password file, and one flipped byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/run_kelvra.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

using namespace kelvra;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Signs a small PDF twice, then breaks it, and compares the program's verdict with that of pdfsig
// at each stage. The steps of the signing test form a chain: once.pdf is the input for twice.pdf,
// whose bytes become tampered.pdf, so the order cannot change. Preparation steps use ASSERT
// because the later ones have nothing to work on without them. This helper counts how often a
// phrase occurs in a tool's output, moving on one character after each match.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Files : test::CliFolder {
    fs::path in = root.path() / "in.pdf";
    Files() { test::write_file(in, test::hello_pdf()); }
    // Quotes a path so that one with spaces stays a single argument on the command line.
    std::string q(const fs::path& p) const { return "'" + p.string() + "'"; }
    std::string pdfsig(const fs::path& p) const { return test::run_tool("pdfsig " + q(p)).output; }
};

TEST(SignCommand, SelfSignedThenPkcs12BothValidAndAFlippedByteFails) {
    Files f;
    const fs::path once = f.root.path() / "once.pdf", twice = f.root.path() / "twice.pdf";
    auto r = test::run_kelvra(f.data, "sign " + f.q(f.in) + " --self-signed 'Command Line' -o " + f.q(once));
    ASSERT_EQ(r.status, 0) << r.err;

    // A PKCS#12 made by the openssl tool, its password in a file.
    const fs::path key = f.root.path() / "k.pem", cert = f.root.path() / "c.pem", p12 = f.root.path() / "id.p12",
                   pass = f.root.path() / "pass.txt";
    // -nodes leaves the private key unencrypted, so the export below can read it without asking
    // for a passphrase.
    ASSERT_EQ(0, test::run_tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + f.q(key) + " -out " + f.q(cert) +
                                " -days 30 -subj /CN=Holder")
                     .status);
    ASSERT_EQ(0, test::run_tool("openssl pkcs12 -export -inkey " + f.q(key) + " -in " + f.q(cert) + " -out " + f.q(p12) +
                                " -passout pass:secret")
                     .status);
    // The identity was exported with the password "secret" and no line end, so signing works only
    // if the newline in the file is not taken as part of the password.
    test::write_file(pass, "secret\n");
    // Signs the file that is already signed. The first signature stays valid only if the bytes it
    // covers are left as they were.
    r = test::run_kelvra(f.data, "sign " + f.q(once) + " --p12 " + f.q(p12) + " --password-file " + f.q(pass) + " -o " +
                                     f.q(twice));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(2u, count(f.pdfsig(twice), "Signature is Valid.")) << f.pdfsig(twice);
    EXPECT_EQ(0, test::run_tool("qpdf --check " + f.q(twice)).status);

    r = test::run_kelvra(f.data, "verify --json " + f.q(twice));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const json report = json::parse(r.out);
    // Index 0 is the earlier signature, whose note says that the document changed after it, here
    // by the second signing. That alone must not fail verification, hence status 0 above.
    ASSERT_EQ(report["signatures"].size(), 2u);
    EXPECT_EQ(report["signatures"][0]["revisionNote"], "Signed revision: the document was changed after this signature");
    // The name comes from the certificate's subject, /CN=Holder.
    EXPECT_EQ(report["signatures"][1]["signerName"], "Holder");

    // Reuses the same password file, which is possible only because the second signing is already
    // done.
    test::write_file(pass, "wrong\n");
    r = test::run_kelvra(f.data, "sign " + f.q(f.in) + " --p12 " + f.q(p12) + " --password-file " + f.q(pass) + " -o " +
                                     f.q(f.root.path() / "no.pdf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Incorrect certificate password"), std::string::npos) << r.err;

    // One byte inside the signed range of the last signature.
    std::string bytes = test::file_text(twice);
    // Searches from the end to reach the text of the last signature.
    const auto at = bytes.rfind("Digitally signed by");
    ASSERT_NE(at, std::string::npos);
    // Replaces 'D' with 'E', one byte for one byte, so the length and all offsets in the file stay
    // right and only the digest can disagree.
    bytes[at] = 'E';
    const fs::path tampered = f.root.path() / "tampered.pdf";
    test::write_file(tampered, bytes);
    r = test::run_kelvra(f.data, "verify " + f.q(tampered));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Document has been modified after signing"), std::string::npos) << r.out;
    EXPECT_NE(f.pdfsig(tampered).find("Digest Mismatch"), std::string::npos) << f.pdfsig(tampered);
}

TEST(VerifyCommand, UnsignedFileIsNotVerified) {
    Files f;
    const auto r = test::run_kelvra(f.data, "verify " + f.q(f.in));
    // A status of 1 keeps a script from taking a file without signatures for a verified one. The
    // message goes to standard output, as a result and not as an error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No digital signatures found\n");
}

}  // namespace
