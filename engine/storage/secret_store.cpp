/*
 * Keeps string secrets in a SecretBackend and carries older copies over from local key-value
 * storage as they are read. A read asks the backend first, then falls back to the local copy,
 * which unscramble turns back into plain text. Writes and removals change the backend first and
 * drop the local copy after it. One mutex is held for the whole of each such operation, so the
 * steps on the two stores do not interleave within a process.
 */
#include "storage/secret_store.h"

#include <algorithm>

#include "core/log.h"
#include "storage/kv_store.h"

namespace kelvra::storage {

namespace {
constexpr const char* kScramblePrefix = "kelvra_v1_";
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a Base64 character and -1 for any other, '=' included, so padding that
// base64_decode has not stripped makes the text invalid.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a
        // negative number and push the index past the alphabet.
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    // One byte left over gives two characters and two pads: "M" is 0x4D, so v is 0x4D0000, the
    // indexes are 19 and 16, and the result is "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') s.push_back(c);
    // Padding comes off only when it completes a group of four. "TQ==" becomes "TQ", while "TQ="
    // keeps its '=' and is refused in the loop below.
    if (s.size() % 4 == 0 && !s.empty() && s.back() == '=') {
        s.pop_back();
        if (s.back() == '=') s.pop_back();
    }
    // A single character past a full group carries 6 bits, too few for a byte, so no valid text
    // has this length.
    if (s.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = b64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // At most 6 bits wait here between characters, so older bits may fall off the top of acc
        // unharmed. Bits left at the end are dropped: "TQ" brings 12, of which 8 form "M" and 4
        // are padding.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string scramble(const std::string& value) {
    std::string once = base64_encode(kScramblePrefix + value);
    std::reverse(once.begin(), once.end());
    return base64_encode(once);
}

std::string unscramble(const std::string& stored) {
    auto reversed = base64_decode(stored);
    if (!reversed) return stored;
    std::reverse(reversed->begin(), reversed->end());
    auto inner = base64_decode(*reversed);
    // A plain value can happen to be valid Base64, so decoding alone proves nothing; the prefix
    // decides whether the text was scrambled.
    if (!inner || inner->rfind(kScramblePrefix, 0) != 0) return stored;
    return inner->substr(std::char_traits<char>::length(kScramblePrefix));
}

SecretStore::SecretStore(KvStore& kv, std::unique_ptr<SecretBackend> backend) : kv_(kv), backend_(std::move(backend)) {}
SecretStore::~SecretStore() = default;

void SecretStore::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // The backend changes before the local copy is dropped: if it throws, the local copy is still
    // there for get to find.
    if (value.empty()) {
        backend_->erase(key);
    } else {
        backend_->write(key, value);
    }
    kv_.remove(key);  // a local copy from an older installation must not outlive a new value
}

std::string cannot_read_secrets_message(const std::string& backend_name, const std::string& detail) {
    std::string place = backend_name == "secret-service" ? "the desktop keyring"
                        : backend_name == "file"         ? "secrets.sqlite in its data folder"
                                                         : backend_name;
    return "Kelvra cannot read its keys from " + place + " (" + detail +
           "). Nothing was changed; try again once it can be read (unlock the keyring if it is locked).";
}

std::string SecretStore::get(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> held;
    // A failed read is held back rather than thrown at once, because a local copy may still
    // answer. Other exceptions are wrapped, so callers see SecretsUnavailable whichever way the
    // read failed.
    std::exception_ptr unreadable;
    try {
        held = backend_->read(key);
    } catch (const SecretsUnavailable&) {
        unreadable = std::current_exception();
    } catch (const std::exception& e) {
        unreadable = std::make_exception_ptr(SecretsUnavailable(cannot_read_secrets_message(backend_->name(), e.what())));
    }
    // An empty value in the backend counts as absent and does not hide a local copy.
    if (held && !held->empty()) return *held;
    auto local = kv_.get(key);
    if (!local || local->empty()) {
        if (unreadable) std::rethrow_exception(unreadable);
        return {};
    }
    // A copy from an older installation is a real value even when the home cannot be read now;
    // it moves into the home once it can.
    std::string value = unscramble(*local);
    if (unreadable) return value;
    try {
        // Write first, remove second: if the write throws, the local copy stays and the next get
        // tries the move again. The caller gets the value either way.
        backend_->write(key, value);
        kv_.remove(key);
    } catch (const std::exception& e) {
        core::log_warn("secrets", std::string("could not move a secret into the credential store: ") + e.what());
    }
    return value;
}

void SecretStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    backend_->erase(key);
    kv_.remove(key);
}

// Takes no lock itself: get locks mutex_, which is not recursive, so holding it here would
// deadlock.
std::string SecretStore::getVeniceApiKey() {
    auto v = get(kVeniceApiKey);
    return v.empty() ? get(kVeniceApiKeyLegacy) : v;
}

std::size_t SecretStore::clearAll() {
    std::lock_guard lock(mutex_);
    return backend_->erase_all();
}

std::size_t SecretStore::count() {
    std::lock_guard lock(mutex_);
    return backend_->count();
}

const char* SecretStore::backend_name() const { return backend_->name(); }

}  // namespace kelvra::storage
