#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_config.h"

namespace kelvra::storage {

// Stateless checks guarding the entry points. Lengths are counted in UTF-16 code units, as the
// view counts characters (core::utf16_length).
// The minimum passphrase length, the file size limit and the file types come from the
// configuration record (`core::app_config().security`), which varies by build environment.
inline constexpr std::size_t MAX_PASSWORD_LENGTH = 256;
inline constexpr std::size_t MAX_TEXT_LENGTH = 10000;
inline constexpr std::size_t MAX_QUESTION_LENGTH = 1000;
inline constexpr std::uint64_t MAX_IMPORT_FILE_SIZE = 52428800;  // 50 MiB

struct ValidationResult {
    bool isValid = false;
    std::optional<std::string> error;      // present when invalid
    std::optional<std::string> sanitized;  // text checks: present when valid
};

struct FileInfo {
    std::string name;
    std::uint64_t size = 0;
    std::string type;  // media type
};

struct FileCheckOptions {
    std::uint64_t maxSize = core::app_config().security.maxFileSize;
    std::vector<std::string> allowedTypes = core::app_config().security.allowedFileTypes;
    std::size_t maxNameLength = 255;
};

ValidationResult validatePassword(std::string_view password,
                                  std::size_t min_length = core::app_config().security.passwordMinLength);
ValidationResult validateFile(const FileInfo& file, const FileCheckOptions& options = {});
// validateFile's text for a file over `maxSize` bytes, e.g. "File size must not exceed 100MB".
std::string file_too_large_message(std::uint64_t maxSize);
ValidationResult validateTextInput(std::string_view text, std::size_t max_length = MAX_TEXT_LENGTH,
                                   std::string_view label = "Text");
ValidationResult validateQuestion(std::string_view text);
ValidationResult validateNoteText(std::string_view text);
// A ZIP export bundle: "application/zip" or "application/x-zip-compressed", at most 50 MiB.
ValidationResult validateImportFile(const FileInfo& file);

// Trims white space as the view's String.prototype.trim does (ASCII and Unicode spaces).
std::string_view trim_text(std::string_view text);

// Sliding-window rate limiter over a millisecond clock.
class RateLimiter {
public:
    using Clock = std::function<double()>;  // milliseconds, monotonic
    RateLimiter(std::size_t max_requests, double window_ms, Clock clock);

    // Admits and records the request, or refuses it and records nothing.
    bool isAllowed();
    // 0 while below the limit; else how long until the oldest admitted request leaves the window.
    double getRemainingTime() const;

private:
    mutable std::mutex mutex_;
    std::size_t max_;
    double window_;
    Clock clock_;
    std::deque<double> times_;
};

// `clock` defaults to a monotonic clock.
std::unique_ptr<RateLimiter> createRateLimiter(std::size_t max_requests, double window_ms, RateLimiter::Clock clock = {});

// The two process-wide limiters: AI requests (10 per minute) and uploads (5 per minute).
RateLimiter& ai_request_limiter();
RateLimiter& upload_limiter();
// "Please wait ${s} seconds before making another API request" / "... uploading another file",
// with `s` the remaining time in seconds, rounded up.
std::string ai_request_wait_message(double remaining_ms);
std::string upload_wait_message(double remaining_ms);

}  // namespace kelvra::storage
