#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/conversation_history.h"
#include "storage/clock.h"

namespace kelvra::storage {
class Databases;
class Passphrases;
}  // namespace kelvra::storage

namespace kelvra::ai {

struct ConversationStats {
    std::size_t conversationCount = 0;
    std::size_t totalTurns = 0;
    double avgTurnsPerConversation = 0;
};

// The document panel's memory: one record per document in "pdf-conversations" ("conversations",
// unique index "docHash"), its turns sealed whole with the automatic passphrase through the one
// envelope path (`_enc`: {"conversation": DocumentConversation}); only `docHash` and the record's
// `id` are readable without it. A record holding a plain `conversation` is read as it is.
//
// A record that does not open (the automatic passphrase was replaced, the bytes are damaged) is
// logged and read as no conversation, but it is never overwritten by a change: adding or removing
// a turn fails with "Failed to add turn" / "Failed to remove turn" and leaves it as it was, so a
// passphrase that comes back opens it again. Clearing removes it.
//
// Changes read, change and write the record in one transaction, so two turns added at once are
// both kept. Stateless apart from the database's cached connection.
class PanelConversations {
public:
    PanelConversations(storage::Databases& dbs, storage::Passphrases& passphrases,
                       storage::Clock clock = storage::system_now_ms);

    // Gives the turn its id and timestamp, appends it and returns it as stored.
    ConversationTurn addTurn(const std::string& fileHash, ConversationTurn turn);
    std::optional<DocumentConversation> getConversation(const std::string& fileHash);
    // The last `count` turns, oldest first.
    std::vector<ConversationTurn> getRecentTurns(const std::string& fileHash, int count = kHistoryTurns);
    // Nothing happens when the document has no conversation or no such turn.
    void removeTurn(const std::string& fileHash, const std::string& turnId);
    void clearConversation(const std::string& fileHash);
    // Every conversation that opens.
    std::vector<DocumentConversation> getAllConversations();
    void clearAllConversations();
    ConversationStats getStats();

private:
    enum class Read { Absent, Opened, Sealed };  // Sealed: there, but it does not open
    Read decode(const nlohmann::json& record, const std::string& passphrase, DocumentConversation& out);

    storage::Databases& dbs_;
    storage::Passphrases& passphrases_;
    storage::Clock clock_;
};

}  // namespace kelvra::ai
