// The digital signing tool: editor.createCertificate, editor.importCertificate,
// editor.clearCertificate, editor.signingCertificate, editor.signPdf, editor.scanSignatures.
// The identity stays in the engine (Engine::signing); the view only ever sees its description.
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"
#include "signing/pdf_signature.h"
#include "signing/signature_json.h"
#include "signing/signing_session.h"
#include "storage/clock.h"

namespace kelvra::host_bridge {

using nlohmann::json;

using signing::certificate_json;
using signing::signature_json;

void register_signing_commands(Engine& e) {
    auto& c = e.commands();
    c.add("editor.createCertificate", [&e](const json& a) {
        const std::string name = text_arg(a, "name", "");
        if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw UserError("Please enter your name");
        return certificate_json(e.signing().create(name, text_arg(a, "email", ""), text_arg(a, "organization", ""),
                                                   storage::system_now_ms()));
    });
    // {blob, password}: the PKCS#12 file is dropped from the blobs once read.
    c.add("editor.importCertificate", [&e](const json& a) {
        const auto blob = optional_text_arg(a, "blob");
        if (!blob) throw UserError("Please select a certificate file first");
        const auto file = editor_blob(e, *blob);
        e.blobs().remove(*blob);
        std::string password = text_arg(a, "password", "");
        return certificate_json(e.signing().import(*file, password));
    });
    c.add("editor.clearCertificate", [&e](const json&) {
        e.signing().clear();
        return json();
    });
    c.add("editor.signingCertificate", [&e](const json&) {
        const auto info = e.signing().info();
        return info ? certificate_json(*info) : json();
    });
    // {blob, name}: the signed copy as an editor document named "{base}_digitally_signed.pdf".
    c.add("editor.signPdf", [&e](const json& a) {
        auto input = editor_input(e, a);
        core::Bytes signed_pdf = e.signing().sign(*input, storage::system_now_ms());
        return editor_document_result(e, std::move(signed_pdf), signing::signed_document_name(editor_name(a)));
    });
    c.add("editor.scanSignatures", [&e](const json& a) {
        auto input = editor_input(e, a);
        json list = json::array();
        for (const auto& s : signing::scan_signatures(*input, storage::system_now_ms() / 1000))
            list.push_back(signature_json(s));
        return json{{"signatures", list}};
    });
}

}  // namespace kelvra::host_bridge
