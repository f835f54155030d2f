// encryption.*: the encryption settings strip (mode, custom passphrase); storage.*: the storage
// view, the upload check, the counts of the "Delete All My Data" dialog and the wipe.
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "storage/data_wiper.h"
#include "storage/databases.h"
#include "storage/encryption_session.h"
#include "storage/envelope.h"
#include "storage/input_policy.h"
#include "storage/schemas.h"
#include "storage/storage.h"
#include "storage/storage_accounting.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// What the strip shows. The passphrase itself never leaves the engine.
json state_json(const storage::EncryptionSession::State& s) {
    // Any mode other than Auto is reported as "custom". The mode and the passphrase are read
    // separately, so "custom" alone does not tell the view that a passphrase is set;
    // `hasPassphrase` does, and a length of 0 makes it false.
    json out = {{"mode", s.mode == storage::EncryptionSession::Mode::Auto ? "auto" : "custom"},
                {"hasPassphrase", s.passphraseLength > 0},
                {"passphraseLength", s.passphraseLength}};
    // The key is present even without an error, as null; validation_json leaves its `error` key
    // out instead.
    out["error"] = s.error ? json(*s.error) : json(nullptr);
    return out;
}

// Shared by storage.breakdown and storage.quotas, so a document has the same shape in both
// answers.
json entry_json(const storage::DocumentStorageEntry& e) {
    return {{"fileHash", e.fileHash},
            {"fileName", e.fileName},
            {"totalBytes", e.totalBytes},
            {"pdfBytes", e.pdfBytes},
            {"annotationsBytes", e.annotationsBytes},
            {"thumbnailsBytes", e.thumbnailsBytes},
            {"textCacheBytes", e.textCacheBytes},
            {"lastAccessed", e.lastAccessed}};
}

json total_json(const storage::StorageTotal& t) {
    return {{"used", t.used}, {"limit", t.limit}, {"percentage", t.percentage}, {"limitMB", t.limitMB}, {"usedMB", t.usedMB}};
}

// `error` is present only when the check gave one, so the view must test for the key.
json validation_json(const storage::ValidationResult& r) {
    json out = {{"isValid", r.isValid}};
    if (r.error) out["error"] = *r.error;
    return out;
}

}  // namespace

// The handlers keep a reference to the engine, not a copy, so it must outlive the commands
// registered here.
void register_storage_commands(Engine& e) {
    auto& c = e.commands();

    // The commands that change the mode or passphrase answer with this same state, so the strip
    // can redraw without a second call.
    c.add("encryption.state", [&e](const json&) { return state_json(e.storage().session().state()); });
    // A passphrase change drops the record keys derived under the previous one.
    c.add("encryption.useCustom", [&e](const json&) {
        storage::forget_envelope_keys();
        return state_json(e.storage().session().use_custom());
    });
    c.add("encryption.setCustomPassphrase", [&e](const json& a) {
        // The keys go before the argument is read, so a call that then throws has already dropped
        // them.
        storage::forget_envelope_keys();
        return state_json(e.storage().session().set_custom_passphrase(text_arg(a, "passphrase")));
    });
    c.add("encryption.useAuto", [&e](const json&) {
        storage::forget_envelope_keys();
        return state_json(e.storage().session().use_auto());
    });
    // Works on the given text alone and leaves the session as it is; a rejected password is a
    // normal result with `isValid` false.
    c.add("encryption.validatePassword",
          [](const json& a) { return validation_json(storage::validatePassword(text_arg(a, "password"))); });

    c.add("storage.breakdown", [&e](const json&) {
        // Starts as an array so that no documents gives [] and not null.
        json out = json::array();
        for (const auto& entry : storage::getDocumentStorageBreakdown(e.storage())) out.push_back(entry_json(entry));
        return out;
    });
    c.add("storage.total", [&e](const json&) { return total_json(storage::getTotalStorage(e.storage())); });
    // The "Storage Quotas" dialog loads both at once; one pass over the databases serves both.
    c.add("storage.quotas", [&e](const json&) {
        auto breakdown = storage::getDocumentStorageBreakdown(e.storage());
        json documents = json::array();
        for (const auto& entry : breakdown) documents.push_back(entry_json(entry));
        // The total is summed from the same breakdown as the list, so the two figures cannot
        // disagree within one answer.
        return json{{"total", total_json(storage::total_of(breakdown))}, {"documents", documents}};
    });
    c.add("storage.checkUpload", [&e](const json& a) {
        auto size = byte_count_arg(a, "size");
        auto check = storage::checkStorageBeforeUpload(e.storage(), size);
        // A refused upload is an answer with `allowed` false, not an exception; the view has to
        // look at the flag before going on.
        json out = {{"allowed", check.allowed}, {"shouldWarn", check.shouldWarn}, {"currentUsage", total_json(check.currentUsage)}};
        if (check.warningMessage) out["warningMessage"] = *check.warningMessage;
        return out;
    });
    c.add("storage.deleteDocument", [&e](const json& a) {
        // Handlers are tried in order: a UserError leaves with its own message, and other
        // exceptions are replaced by the general text. Keep the specific handler first.
        try {
            storage::deleteDocumentData(e.storage(), text_arg(a, "fileHash"));
        } catch (const UserError&) {
            throw;
        } catch (const std::exception&) {
            throw UserError("Failed to delete document. Please try again.");
        }
        return json(nullptr);
    });
    c.add("storage.dataSummary", [&e](const json&) {
        auto s = storage::getLocalDataSummary(e.storage());
        return json{{"totalAnnotations", s.totalAnnotations}, {"cachedDocuments", s.cachedDocuments}};
    });
    // Runs alone: commands that arrive meanwhile start after it.
    c.add_exclusive("storage.wipe", [&e](const json&, const CommandRegistry::WaitForOthers& wait_for_others) {
        // The handler does not wait by itself; it hands the wait on, and wipe_all_data decides at
        // which point to call it.
        return e.wipe_all_data(wait_for_others).to_json();
    });
    c.add("storage.resetConnections", [&e](const json&) {
        // Just these two databases are reset; connections to others are not touched here.
        e.storage().databases().resetConnection(storage::schemas::pdfStorage().name);
        e.storage().databases().resetConnection(storage::schemas::textCache().name);
        return json(nullptr);
    });
}

}  // namespace kelvra::host_bridge
