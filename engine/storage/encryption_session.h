#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "storage/envelope.h"

namespace kelvra::storage {

class Passphrases;

// The workspace's encryption state for this run: the mode and the active passphrase. A custom
// passphrase lives only here, in memory; it is never written anywhere.
class EncryptionSession {
public:
    explicit EncryptionSession(Passphrases& passphrases) : passphrases_(passphrases) {}

    enum class Mode { Auto, Custom };
    struct State {
        Mode mode;
        std::size_t passphraseLength;    // in characters (UTF-16 units); 0 when none is active
        std::optional<std::string> error;  // the last validation message in custom mode
    };

    State state();
    // The passphrase handed to the annotation store, the notes export and the export bundle;
    // may be empty in custom mode.
    std::string active_passphrase();
    // The active passphrase with the salt its new envelopes share: the automatic passphrase's
    // stored salt in automatic mode; for a custom passphrase a random salt held here with it,
    // made when the passphrase is set and dropped with it.
    SealingPassphrase active_sealing();

    // "Use Custom Passphrase": empty passphrase, custom mode; the flag is not written yet.
    State use_custom();
    // Every edit of the custom passphrase field. A valid text writes the flag.
    State set_custom_passphrase(const std::string& text);
    // "Use Auto Key": the automatic passphrase (created on first need), flag removed.
    State use_auto();

    // Forgets the session (the data wipe); returns how many items it held (passphrase, mode).
    std::size_t clear();
    std::size_t item_count();

private:
    void ensure_initialised();  // under mutex_
    State snapshot() const;    // under mutex_

    Passphrases& passphrases_;
    std::mutex mutex_;
    bool initialised_ = false;
    Mode mode_ = Mode::Auto;
    std::string active_;
    std::optional<Salt> salt_;  // for active_ when it is not the stored automatic passphrase
    std::optional<std::string> error_;
};

}  // namespace kelvra::storage
