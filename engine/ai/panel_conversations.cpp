/*
 * Stores each document's conversation as one sealed record and reads it back through `decode`,
 * which the readers and both turn-changing methods share. A change fetches the sealing data first,
 * then reads, decodes, edits, reseals and puts the record inside one transaction. Readers treat a
 * record that does not open as missing, while changes throw on it before reaching the put.
 */
#include "ai/panel_conversations.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/random.h"
#include "core/user_error.h"
#include "storage/database.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/passphrases.h"
#include "storage/schemas.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {

constexpr const char* kTag = "conversationStore";
constexpr const char* kStore = "conversations";
constexpr std::size_t kTurnIdDigits = 9;

// Gives ids such as "turn_1700000000000_k3x9a0b2c". The random tail tells apart turns added in the
// same millisecond.
std::string new_turn_id(std::int64_t now) { return "turn_" + std::to_string(now) + "_" + core::random_base36(kTurnIdDigits); }

}  // namespace

PanelConversations::PanelConversations(storage::Databases& dbs, storage::Passphrases& passphrases, storage::Clock clock)
    : dbs_(dbs), passphrases_(passphrases), clock_(std::move(clock)) {}

// Expects a record that exists; callers check for absence first. A plain `conversation` object is
// taken without using the passphrase. A missing envelope, a failed decryption, bad JSON or a
// missing field all come out as Sealed, and no exception of those kinds leaves here.
PanelConversations::Read PanelConversations::decode(const json& record, const std::string& passphrase,
                                                    DocumentConversation& out) {
    try {
        if (auto plain = record.find("conversation"); plain != record.end() && plain->is_object()) {
            out = plain->get<DocumentConversation>();
            return Read::Opened;
        }
        auto enc = record.find("_enc");
        if (enc == record.end()) return Read::Sealed;
        json content = json::parse(storage::decryptString(*enc, passphrase));
        out = content.at("conversation").get<DocumentConversation>();
        return Read::Opened;
    } catch (const std::exception& e) {
        core::log_warn(kTag, std::string("Failed to decrypt conversation: ") + e.what());
        return Read::Sealed;
    }
}

// Any id or timestamp the caller set is overwritten. One clock reading serves the turn's id and
// timestamp and the conversation's times, so they agree exactly.
ConversationTurn PanelConversations::addTurn(const std::string& fileHash, ConversationTurn turn) {
    const std::int64_t now = clock_();
    turn.id = new_turn_id(now);
    turn.timestamp = now;
    // Fetched before the transaction opens, so a failure here touches nothing in the database. The
    // same passphrase opens the old content and seals the new.
    auto sealing = passphrases_.auto_sealing();
    auto db = dbs_.cached(storage::schemas::conversations());
    db->transaction([&] {
        auto store = db->store(kStore);
        auto record = store.getByIndex("docHash", fileHash);
        DocumentConversation conversation;
        if (record && decode(*record, sealing.passphrase, conversation) == Read::Sealed) {
            core::log_warn(kTag, "Failed to add turn: the stored conversation does not open");
            throw UserError("Failed to add turn");
        }
        // The first turn for a document creates its conversation, with the file hash as id.
        if (!record) {
            conversation.id = fileHash;
            conversation.createdAt = now;
        }
        conversation.turns.push_back(turn);
        conversation.updatedAt = now;
        // Built from scratch instead of editing the old record, so a plain `conversation` field is
        // not carried over: such a record becomes sealed with its first change.
        json replacement = {{"docHash", fileHash},
                            {"_enc", storage::encryptString(json{{"conversation", conversation}}.dump(), sealing).to_json()}};
        // Without the id this would be a second record for a `docHash` that the index requires to
        // be unique.
        if (record) replacement["id"] = record->at("id");  // in place
        store.put(std::move(replacement));
    });
    return turn;
}

// The lookup comes before the passphrase is requested, so a document without a conversation needs
// none.
std::optional<DocumentConversation> PanelConversations::getConversation(const std::string& fileHash) {
    auto record = dbs_.cached(storage::schemas::conversations())->store(kStore).getByIndex("docHash", fileHash);
    if (!record) return std::nullopt;
    DocumentConversation conversation;
    if (decode(*record, passphrases_.auto_passphrase_for_reading(), conversation) != Read::Opened) return std::nullopt;
    return conversation;
}

std::vector<ConversationTurn> PanelConversations::getRecentTurns(const std::string& fileHash, int count) {
    auto conversation = getConversation(fileHash);
    // Zero and negative counts end here, before the cast below would turn a negative one into a
    // huge size.
    if (!conversation || count <= 0) return {};
    auto& turns = conversation->turns;
    // With 10 turns and a count of 4, the first 6 are erased. The size test keeps `end() - count`
    // from pointing before the beginning.
    if (turns.size() > static_cast<std::size_t>(count)) turns.erase(turns.begin(), turns.end() - count);
    // `turns` is a reference into the local conversation, so without the move the vector would be
    // copied.
    return std::move(turns);
}

void PanelConversations::removeTurn(const std::string& fileHash, const std::string& turnId) {
    auto db = dbs_.cached(storage::schemas::conversations());
    auto store = db->store(kStore);
    if (!store.getByIndex("docHash", fileHash)) return;  // nothing to change: no passphrase needed
    auto sealing = passphrases_.auto_sealing();
    db->transaction([&] {
        // Read again inside the transaction, because the record may have changed or gone since the
        // first look.
        auto record = store.getByIndex("docHash", fileHash);
        if (!record) return;
        DocumentConversation conversation;
        if (decode(*record, sealing.passphrase, conversation) == Read::Sealed) {
            core::log_warn(kTag, "Failed to remove turn: the stored conversation does not open");
            throw UserError("Failed to remove turn");
        }
        // Removing the last turn leaves an empty conversation in place, which `getStats` still
        // counts.
        std::erase_if(conversation.turns, [&](const ConversationTurn& t) { return t.id == turnId; });
        conversation.updatedAt = clock_();
        store.put({{"id", record->at("id")},
                   {"docHash", fileHash},
                   {"_enc", storage::encryptString(json{{"conversation", conversation}}.dump(), sealing).to_json()}});
    });
}

// Works on the readable `docHash`, so no passphrase is involved.
void PanelConversations::clearConversation(const std::string& fileHash) {
    dbs_.cached(storage::schemas::conversations())->store(kStore).removeByIndex("docHash", fileHash);
}

// The passphrase is fetched once for all records. One that does not open is skipped and the rest
// are still returned.
std::vector<DocumentConversation> PanelConversations::getAllConversations() {
    const std::string passphrase = passphrases_.auto_passphrase_for_reading();
    std::vector<DocumentConversation> out;
    for (const auto& record : dbs_.cached(storage::schemas::conversations())->store(kStore).getAll()) {
        DocumentConversation conversation;
        if (decode(record, passphrase, conversation) == Read::Opened) out.push_back(std::move(conversation));
    }
    return out;
}

void PanelConversations::clearAllConversations() { dbs_.cached(storage::schemas::conversations())->store(kStore).clear(); }

// Counts only conversations that open. Conversations of 2, 3 and 4 turns give 9 turns and an
// average of 3.0; with none, the average stays 0 and the division is skipped.
ConversationStats PanelConversations::getStats() {
    ConversationStats stats;
    for (const auto& c : getAllConversations()) {
        ++stats.conversationCount;
        stats.totalTurns += c.turns.size();
    }
    if (stats.conversationCount)
        stats.avgTurnsPerConversation = static_cast<double>(stats.totalTurns) / static_cast<double>(stats.conversationCount);
    return stats;
}

}  // namespace kelvra::ai
