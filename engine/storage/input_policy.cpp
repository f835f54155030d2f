/*
 * Checks passphrases, files and text before they are accepted, and limits how often requests are
 * admitted. Questions and notes are trimmed, then validateTextInput tests the raw text and returns
 * the copy rewritten by sanitize. validateImportFile is validateFile with ZIP types and its own
 * size limit. Each check reports the first rule that fails and keeps no state. RateLimiter does
 * keep state: isAllowed and getRemainingTime share one queue of admission times under a mutex, and
 * the message functions turn remaining milliseconds into whole seconds.
 */
#include "storage/input_policy.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/utf8.h"

namespace kelvra::storage {

namespace {

ValidationResult invalid(std::string message) { return {false, std::move(message), std::nullopt}; }

// Changes ASCII letters only, independent of locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Case-insensitive (ASCII) search for a lower-case needle.
std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    // Returns npos when nothing matches. The needle must already be lower case, because only the
    // haystack is folded.
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool icontains(std::string_view hay, std::string_view needle) { return ifind(hay, needle) != std::string_view::npos; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Works on code points, unlike is_space, which tests single bytes. U+FEFF, the byte order mark,
// counts as white space here.
bool js_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// Removes `<script…>…</script>` elements, then every remaining tag, every "javascript:" and every
// event-handler assignment ("on" + word characters + optional spaces + "="), then trims.
std::string sanitize(std::string_view input) {
    // The order of the passes matters. Script elements go first, because the tag pass alone would
    // strip their tags and leave the script body behind as text. The "javascript:" pass searches
    // from the start after each removal, so an occurrence formed by joining the two sides is
    // removed too: "javajavascript:script:" becomes "javascript:" and then "".
    std::string s(input);
    // complete script elements
    for (std::size_t from = 0;;) {
        auto open = ifind(s, "<script", from);
        if (open == std::string::npos) break;
        std::size_t after = open + 7;
        // A word character right after "<script" means a longer tag name, as in "<scripts>", so
        // the search moves on past this "<".
        if (after < s.size() && is_word(s[after])) {
            from = open + 1;
            continue;
        }
        auto close = ifind(s, "</script>", after);
        // With no closing tag there is no complete element; the tag pass below still handles the
        // opening tag.
        if (close == std::string::npos) break;
        // 9 is the length of "</script>". In "a<script>x</script>b", open is 1 and close is 10, so
        // 18 characters go and "ab" remains. The search resumes at `open`, where the following
        // text has moved.
        s.erase(open, close + 9 - open);
        from = open;
    }
    // remaining tags
    std::string t;
    t.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            auto end = s.find('>', i + 1);
            // A "<" with no later ">" is kept as ordinary text, so "a < b" is unchanged, while
            // "a<b>c" becomes "ac".
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        t.push_back(s[i]);
    }
    // "javascript:"
    for (std::size_t p; (p = ifind(t, "javascript:")) != std::string::npos;) t.erase(p, 11);
    // event-handler assignments
    std::string u;
    u.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        if (i + 1 < t.size() && lower(t[i]) == 'o' && lower(t[i + 1]) == 'n') {
            std::size_t j = i + 2;
            while (j < t.size() && is_word(t[j])) ++j;
            // At least one word character must follow "on", so "on=" stays. For "onclick = x", j
            // stops after "onclick", k reaches the "=", and copying resumes after it, leaving "
            // x".
            if (j > i + 2) {
                std::size_t k = j;
                while (k < t.size() && is_space(t[k])) ++k;
                if (k < t.size() && t[k] == '=') {
                    i = k + 1;
                    continue;
                }
            }
        }
        u.push_back(t[i++]);
    }
    return std::string(trim_text(u));
}

}  // namespace

// Returns a view into `text`, so the result is valid only as long as the caller's buffer. Text
// that is empty or all white space gives an empty view.
std::string_view trim_text(std::string_view text) {
    // Forward only: the end is the end of the last code point that is not white space.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (js_space(core::next_code_point(text, i))) continue;
        // `begin` equal to text.size() means no visible character has been met yet, so it is set
        // once, while `end` moves forward with each one.
        if (begin == text.size()) begin = start;
        end = i;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// Length is checked before character classes. On success `sanitized` holds the passphrase exactly
// as given, without trimming.
ValidationResult validatePassword(std::string_view password, std::size_t min_length) {
    if (password.empty()) return invalid("Password is required");
    auto length = core::utf16_length(password);
    if (length < min_length)
        return invalid("Password must be at least " + std::to_string(min_length) + " characters long");
    if (length > MAX_PASSWORD_LENGTH)
        return invalid("Password must not exceed " + std::to_string(MAX_PASSWORD_LENGTH) + " characters");
    static constexpr std::string_view special = "!@#$%^&*()_+-=[]{};':\\|,.<>/?\"";
    bool upper = false, lowerc = false, digit = false, other = false;
    for (char c : password) {
        upper |= c >= 'A' && c <= 'Z';
        lowerc |= c >= 'a' && c <= 'z';
        digit |= c >= '0' && c <= '9';
        other |= special.find(c) != std::string_view::npos;
    }
    // Each class counts once however often it occurs: "abc1" has two and meets this rule, "abcdef"
    // has one and fails. Spaces and non-ASCII characters belong to no class.
    if (int(upper) + int(lowerc) + int(digit) + int(other) < 2)
        return invalid("Password must contain at least 2 of: uppercase, lowercase, numbers, special characters");
    return {true, std::nullopt, std::string(password)};
}

std::string file_too_large_message(std::uint64_t maxSize) {
    // Rounds to the nearest whole MiB: 52428800 gives "50MB", and one and a half MiB gives "2MB".
    auto mb = std::llround(static_cast<double>(maxSize) / 1024.0 / 1024.0);
    return "File size must not exceed " + std::to_string(mb) + "MB";
}

ValidationResult validateFile(const FileInfo& file, const FileCheckOptions& options) {
    if (file.size > options.maxSize) return invalid(file_too_large_message(options.maxSize));
    const auto& types = options.allowedTypes;
    // The media type must match an entry exactly, including case; an empty list refuses every
    // type.
    if (std::find(types.begin(), types.end(), file.type) == types.end()) {
        std::string list;
        for (std::size_t i = 0; i < types.size(); ++i) list += (i ? ", " : "") + types[i];
        return invalid("File type must be one of: " + list);
    }
    if (core::utf16_length(file.name) > options.maxNameLength)
        return invalid("Filename must not exceed " + std::to_string(options.maxNameLength) + " characters");
    const std::string& name = file.name;
    bool bad = name.find("..") != std::string::npos || name.find_first_of("<>:|*?\"") != std::string::npos ||
               (!name.empty() && name[0] == '.') || name.find('\0') != std::string::npos;
    static const char* reserved[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* r : reserved) bad |= iequals(name, r);
    for (char d = '1'; d <= '9'; ++d) bad |= iequals(name, std::string("COM") + d) || iequals(name, std::string("LPT") + d);
    if (bad) return invalid("Filename contains invalid characters or patterns");
    if (file.type == "application/pdf") {
        auto dot = name.rfind('.');
        // Without a dot the whole name is compared as the extension. Case is ignored, so
        // "report.PDF" passes and "report.txt" fails.
        std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
        if (!iequals(ext, "pdf")) return invalid("File extension does not match file type");
    }
    return {true, std::nullopt, std::nullopt};
}

ValidationResult validateTextInput(std::string_view text, std::size_t max_length, std::string_view label) {
    if (core::utf16_length(text) > max_length)
        return invalid(std::string(label) + " must not exceed " + std::to_string(max_length) + " characters");
    std::string sanitized = sanitize(text);
    // The fragments are searched in the original text, since sanitize would already have removed
    // some of them. So "<b>hi</b>" is accepted and returned as "hi", whereas text containing
    // "<iframe" is refused instead of being cleaned.
    bool dangerous = icontains(text, "javascript:") || icontains(text, "vbscript:") || icontains(text, "onload") ||
                     icontains(text, "onerror") || icontains(text, "onclick") || icontains(text, "<iframe") ||
                     icontains(text, "<embed") || icontains(text, "<object");
    if (dangerous) return invalid(std::string(label) + " contains potentially dangerous content");
    return {true, std::nullopt, std::move(sanitized)};
}

ValidationResult validateQuestion(std::string_view text) {
    // Trimming comes first, so surrounding white space does not count towards the limit. Empty
    // text is valid and gives an empty `sanitized`.
    return validateTextInput(trim_text(text), MAX_QUESTION_LENGTH, "Question");
}

ValidationResult validateNoteText(std::string_view text) {
    return validateTextInput(trim_text(text), MAX_TEXT_LENGTH, "Note");
}

ValidationResult validateImportFile(const FileInfo& file) {
    FileCheckOptions options;
    options.allowedTypes = {"application/zip", "application/x-zip-compressed"};
    options.maxSize = MAX_IMPORT_FILE_SIZE;
    return validateFile(file, options);
}

RateLimiter::RateLimiter(std::size_t max_requests, double window_ms, Clock clock)
    : max_(max_requests), window_(window_ms), clock_(std::move(clock)) {}

bool RateLimiter::isAllowed() {
    std::lock_guard lock(mutex_);
    // The clock is read under the lock, so with a monotonic clock the queue stays in ascending
    // order and expired times are all at the front. A time exactly one window old has expired:
    // with a 60000 ms window, an admission at 1000 stops counting at 61000.
    double now = clock_();
    while (!times_.empty() && times_.front() <= now - window_) times_.pop_front();
    if (times_.size() >= max_) return false;
    times_.push_back(now);
    return true;
}

double RateLimiter::getRemainingTime() const {
    std::lock_guard lock(mutex_);
    if (times_.size() < max_) return 0;
    // Expired times are not dropped here, so the difference can be negative and is raised to 0.
    // With the oldest admission at 1000, a 60000 ms window and the clock at 31000, the result is
    // 30000.
    return std::max(0.0, times_.front() + window_ - clock_());
}

std::unique_ptr<RateLimiter> createRateLimiter(std::size_t max_requests, double window_ms, RateLimiter::Clock clock) {
    // An empty function object selects the steady clock, which changes to the system time do not
    // move.
    if (!clock) {
        clock = [] {
            using namespace std::chrono;
            return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
        };
    }
    return std::make_unique<RateLimiter>(max_requests, window_ms, std::move(clock));
}

RateLimiter& ai_request_limiter() {
    // Created on the first call, with initialization that is thread-safe in C++; later calls share
    // the same admission history.
    static auto limiter = createRateLimiter(10, 60000);
    return *limiter;
}

RateLimiter& upload_limiter() {
    static auto limiter = createRateLimiter(5, 60000);
    return *limiter;
}

namespace {
// Rounding up avoids announcing too short a wait: 30001 ms gives "31", and 1 ms gives "1" rather
// than "0".
std::string seconds_up(double ms) { return std::to_string(static_cast<long long>(std::ceil(ms / 1000.0))); }
}  // namespace

std::string ai_request_wait_message(double remaining_ms) {
    return "Please wait " + seconds_up(remaining_ms) + " seconds before making another API request";
}

std::string upload_wait_message(double remaining_ms) {
    return "Please wait " + seconds_up(remaining_ms) + " seconds before uploading another file";
}

}  // namespace kelvra::storage
