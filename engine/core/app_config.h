#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::core {

// The configuration record: built once at start for the build's environment. The engine enforces
// its security values (passphrase and file checks); the other keys it validates are kept so a bad
// variant is refused as a whole.
enum class Environment { production, staging, development };

struct SecurityConfig {
    std::size_t passwordMinLength = 8;
    std::uint64_t maxFileSize = std::uint64_t{100} * 1024 * 1024;
    std::vector<std::string> allowedFileTypes = {"application/pdf"};
    int encryptionKeyLength = 256;  // bits
};

struct AppConfig {
    Environment environment = Environment::production;
    SecurityConfig security;
    std::uint64_t maxCacheSize = std::uint64_t{500} * 1024 * 1024;
    int maxTextChunks = 100;
    int maxTokensPerChunk = 4000;
};

// "production", "staging", "development"; anything else is production (the shipped variant).
Environment environment_named(std::string_view name);
std::string_view environment_name(Environment environment);

AppConfig app_config_for(Environment environment);

// What is wrong with a record, in the texts the start-up log shows.
std::vector<std::string> config_errors(const AppConfig& config);

// The build's record (CMake's KELVRA_ENVIRONMENT, production by default), validated at first call:
// errors are logged, and in production the call throws "Invalid production configuration: …".
const AppConfig& app_config();

}  // namespace kelvra::core
