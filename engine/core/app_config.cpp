/*
 * Builds the settings for the environment compiled in, checks them against lower limits and hands
 * out one shared record. The name is mapped to an environment, the defaults are adjusted for it,
 * and the checks gather all problems instead of stopping at the first. A failed check is logged in
 * every environment but stops only production; elsewhere the record is used as it is.
 */
#include "core/app_config.h"

#include <stdexcept>

#include "core/log.h"

#ifndef KELVRA_ENVIRONMENT
#define KELVRA_ENVIRONMENT "production"
#endif

namespace kelvra::core {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;
}

Environment environment_named(std::string_view name) {
    if (name == "staging") return Environment::staging;
    if (name == "development") return Environment::development;
    return Environment::production;
}

std::string_view environment_name(Environment environment) {
    switch (environment) {
        case Environment::staging: return "staging";
        case Environment::development: return "development";
        case Environment::production: break;
    }
    return "production";
}

AppConfig app_config_for(Environment environment) {
    AppConfig config;
    config.environment = environment;
    if (environment == Environment::development) {
        // 4 is the lowest length config_errors accepts, so a smaller value here would be reported
        // at the first call.
        config.security.passwordMinLength = 4;
        config.security.maxFileSize = 200 * kMiB;
    }
    return config;
}

std::vector<std::string> config_errors(const AppConfig& config) {
    std::vector<std::string> errors;
    if (config.security.passwordMinLength < 4) errors.emplace_back("Password minimum length must be at least 4 characters");
    if (config.security.encryptionKeyLength < 128) errors.emplace_back("Encryption key length must be at least 128 bits");
    if (config.maxCacheSize < 10 * kMiB) errors.emplace_back("Maximum cache size must be at least 10MB");
    if (config.maxTextChunks < 10) errors.emplace_back("Maximum text chunks must be at least 10");
    if (config.maxTokensPerChunk < 100) errors.emplace_back("Maximum tokens per chunk must be at least 100");
    return errors;
}

const AppConfig& app_config() {
    // Initialised once even when threads call together. If the lambda throws, the static stays
    // uninitialised and the next call builds and checks again.
    static const AppConfig config = [] {
        AppConfig built = app_config_for(environment_named(KELVRA_ENVIRONMENT));
        auto errors = config_errors(built);
        if (errors.empty()) return built;
        std::string joined;
        for (const auto& e : errors) joined += (joined.empty() ? "" : ", ") + e;
        log_warn("config", "Configuration validation failed: " + joined);
        if (built.environment == Environment::production)
            throw std::runtime_error("Invalid production configuration: " + joined);
        return built;
    }();
    return config;
}

}  // namespace kelvra::core
