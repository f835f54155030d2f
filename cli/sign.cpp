// kelvra sign FILE.pdf (--p12 ID.p12 [--password-file F] | --self-signed NAME) -o OUT.pdf
// kelvra verify FILE.pdf [--json]: exit status 0 only when the file has signatures and every one is valid.
#include <openssl/crypto.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "core/user_error.h"
#include "signing/pdf_signature.h"
#include "signing/signature_json.h"
#include "signing/signing_identity.h"
#include "storage/clock.h"

namespace {

using kelvra::cli::UsageError;
namespace signing = kelvra::signing;

// The password file's first line; the buffer read is wiped.
std::string read_password(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw kelvra::UserError("The file cannot be read: " + path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts at the first CR or LF, so "abc\r\nnote" gives "abc". Without a line break find_first_of
    // returns npos and the whole text is taken; an empty file gives an empty password. Spaces are
    // kept as part of the password.
    std::string line = all.substr(0, all.find_first_of("\r\n"));
    // OPENSSL_cleanse is used because a plain memset on a buffer about to be freed may be
    // optimized away. The returned line is a separate copy that the caller has to wipe.
    if (!all.empty()) OPENSSL_cleanse(all.data(), all.size());
    return line;
}

int run_sign(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    // Comparing the two flags for equality catches both mistakes at once: both given, or neither.
    if (args.has("--p12") == args.has("--self-signed")) throw UsageError("use either --p12 or --self-signed");
    if (args.has("--password-file") && !args.has("--p12")) throw UsageError("--password-file goes with --p12");
    // Read once, so a self-signed certificate and the signature made with it are given the same
    // time, in milliseconds.
    const std::int64_t now = kelvra::storage::system_now_ms();
    signing::SigningIdentity identity;
    if (args.has("--self-signed")) {
        const std::string name = args.value("--self-signed");
        if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw UsageError("Please enter your name");
        identity = signing::create_certificate(name, "", "", now);
    } else {
        std::string password = args.has("--password-file") ? read_password(args.value("--password-file")) : "";
        auto p12 = kelvra::cli::read_input_file(args.value("--p12"));
        try {
            identity = signing::import_pkcs12(*p12, password);
        } catch (...) {
            // The password is wiped on the failure path as well as after a successful import. The
            // bare throw passes on the original exception with its type intact, so the caller
            // still sees the import's own error.
            if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
            throw;
        }
        if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    }
    // The document is read after the identity is ready, so a wrong password or an unreadable
    // identity file ends the command before any signing or writing.
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    kelvra::cli::write_output_file(output, signing::sign_pdf(*input, identity, now));
    return 0;
}

// Converts milliseconds to whole seconds and formats them in UTC, whatever the local time zone:
// 1700000000000 becomes 1700000000 and prints as "2023-11-14 22:13:20 UTC".
std::string utc_text(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    // strftime returns the number of characters written without the terminator, which is the
    // length the string needs. A four-digit year takes 23 characters, well within the 32-byte
    // buffer.
    return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm));
}

void print_signature(int number, const nlohmann::json& s) {
    std::cout << "Signature " << number << ": " << (s["valid"].get<bool>() ? "Valid" : "Invalid") << " — "
              << s["signerName"].get<std::string>() << "\n";
    // The optional fields are tested by type, so a null one just drops its line. The keys
    // themselves must be present, since operator[] on a const json object does not allow a missing
    // key.
    if (s["signedAt"].is_number()) std::cout << "  Signed: " << utc_text(s["signedAt"].get<std::int64_t>()) << "\n";
    if (s["certificateInfo"].is_object())
        std::cout << "  Issuer: " << s["certificateInfo"]["issuer"].get<std::string>() << "\n";
    if (s["reason"].is_string()) std::cout << "  Reason: " << s["reason"].get<std::string>() << "\n";
    if (s["revisionNote"].is_string()) std::cout << "  " << s["revisionNote"].get<std::string>() << "\n";
}

int run_verify(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    // The scan is given seconds, hence the division, while sign_pdf above takes the same clock's
    // value in milliseconds.
    const auto found = signing::scan_signatures(*input, kelvra::storage::system_now_ms() / 1000);
    // Starts as false when there are no signatures, so an unsigned file ends with status 1 instead
    // of counting as valid because nothing failed.
    bool all_valid = !found.empty();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : found) {
        all_valid = all_valid && s.valid;
        list.push_back(signing::signature_json(s));
    }
    if (args.has("--json")) {
        std::cout << kelvra::core::json_text({{"signatures", list}, {"allValid", all_valid}}, 2) << "\n";
    } else if (found.empty()) {
        std::cout << "No digital signatures found\n";
    } else {
        // The text form prints from the same JSON objects as --json, numbered from 1 in the order
        // the scan returned them.
        for (std::size_t i = 0; i < list.size(); ++i) print_signature(static_cast<int>(i + 1), list[i]);
    }
    return all_valid ? 0 : 1;
}

}  // namespace

// The first inner list holds bare flags, the second the options that take a value; sign has no
// bare flags, so its first list is empty.
KELVRA_SUBCOMMAND("sign", "sign FILE.pdf (--p12 ID.p12 [--password-file F] | --self-signed NAME) -o OUT.pdf",
                  "add a digital signature (PKCS#7/CMS) with a certificate",
                  {{}, {"--output", "--p12", "--password-file", "--self-signed"}}, run_sign,
                  "The signature covers the whole file and is added as an incremental update, so\n"
                  "signatures already in FILE stay valid. A \"Digitally Signed\" stamp goes on page 1.\n"
                  "--p12 reads a PKCS#12 file (.p12/.pfx); its password is the first line of F\n"
                  "(empty without --password-file). --self-signed makes a one-year RSA-2048\n"
                  "certificate for NAME, kept in memory only.\n");

KELVRA_SUBCOMMAND("verify", "verify FILE.pdf [--json]", "check the digital signatures of a PDF", {{"--json"}, {}},
                  run_verify,
                  "Each signature's digest is recomputed over the bytes it covers and compared with\n"
                  "the one it signed; its signature and certificate dates are checked. Exit status 0\n"
                  "only when the file has signatures and every one is valid.\n");
