#pragma once
// Where a data folder keeps its secrets (its "secret home"): the desktop keyring (Secret
// Service) or the file secrets.sqlite in the folder. The home is recorded in the folder on first
// use, in the file "secret-home", and every later run keeps to it: a run that cannot reach the
// recorded home refuses instead of making a second automatic passphrase somewhere else. Moving
// between homes is an explicit step (move_secrets, `kelvra secrets move`).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace kelvra::storage {

enum class SecretHome { Keyring, File };

// The names the record holds, which are also the backends' names: "secret-service", "file".
const char* secretHomeName(SecretHome home);

inline constexpr const char* kSecretHomeRecord = "secret-home";
inline constexpr const char* kSecretFileName = "secrets.sqlite";
inline constexpr const char* kSecretsLockName = "secrets.lock";

// How long the first use of the secrets in a process waits for a keyring that is not on the
// session bus yet: at login the keyring can come up after the first programs, and settling on
// the file then would split the secrets between two homes.
inline constexpr std::chrono::milliseconds kKeyringAppearLimit{5000};

// The recorded home; nullopt when the folder has recorded none. Throws SecretsUnavailable when the
// record holds something else.
std::optional<SecretHome> recorded_secret_home(const std::filesystem::path& data_dir);

struct SecretHomeStatus {
    std::optional<SecretHome> recorded;
    bool keyringReachable = false;
    std::size_t keyringItems = 0;  // this folder's items in the keyring (0 when out of reach)
    std::size_t fileItems = 0;
};
// Looks without changing anything (waits for the keyring like a first use does).
SecretHomeStatus secret_home_status(const std::filesystem::path& data_dir);

// Moves this folder's secrets into `to`: copies every one present in the other home, reads each
// back, records `to`, and then removes them from the other home (the file is overwritten before
// it is unlinked). Refuses, changing nothing, when either home cannot be reached or `to` already
// holds a different value for a key. Returns how many secrets moved.
std::size_t move_secrets(const std::filesystem::path& data_dir, SecretHome to);

}  // namespace kelvra::storage
