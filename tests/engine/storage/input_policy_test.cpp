// The input checks with their exact messages, and the sliding-window limiters on a test clock.
#include "storage/input_policy.h"

#include <gtest/gtest.h>

using namespace kelvra::storage;

namespace {
std::string error_of(const ValidationResult& r) { return r.error.value_or("<valid>"); }
}  // namespace

TEST(InputPolicy, PasswordRules) {
    struct Case {
        std::string password;
        const char* error;  // nullptr: valid
    } cases[] = {
        {"", "Password is required"},
        {"abcdefg", "Password must be at least 8 characters long"},
        {"abcdefgh", "Password must contain at least 2 of: uppercase, lowercase, numbers, special characters"},
        {"abcdefg1", nullptr},
        {"ABCDEFG\"", nullptr},  // the double quote counts as special
        {"abcdefg~", "Password must contain at least 2 of: uppercase, lowercase, numbers, special characters"},
        {std::string(257, 'a'), "Password must not exceed 256 characters"},
        {std::string(255, 'a') + "1", nullptr},
        {"ünïcödé", "Password must be at least 8 characters long"},  // 7 characters, more bytes
    };
    for (const auto& c : cases) {
        auto r = validatePassword(c.password);
        if (c.error) {
            EXPECT_FALSE(r.isValid) << c.password;
            EXPECT_EQ(error_of(r), c.error) << c.password;
        } else {
            EXPECT_TRUE(r.isValid) << c.password << ": " << error_of(r);
            EXPECT_EQ(r.sanitized, c.password);
        }
    }
}

TEST(InputPolicy, FileRules) {
    const std::uint64_t mb = 1024 * 1024;
    struct Case {
        FileInfo file;
        const char* error;
    } cases[] = {
        {{"report.PDF", 10, "application/pdf"}, nullptr},
        {{"report.txt", 10, "application/pdf"}, "File extension does not match file type"},
        {{"report", 10, "application/pdf"}, "File extension does not match file type"},
        {{".hidden.pdf", 10, "application/pdf"}, "Filename contains invalid characters or patterns"},
        {{"a..b.pdf", 10, "application/pdf"}, "Filename contains invalid characters or patterns"},
        {{"what?.pdf", 10, "application/pdf"}, "Filename contains invalid characters or patterns"},
        {{"lpt3", 10, "application/pdf"}, "Filename contains invalid characters or patterns"},
        {{std::string("a\0b.pdf", 7), 10, "application/pdf"}, "Filename contains invalid characters or patterns"},
        {{"con.pdf", 10, "application/pdf"}, nullptr},  // only the bare device name is reserved
        {{std::string(252, 'n') + ".pdf", 10, "application/pdf"}, "Filename must not exceed 255 characters"},
        {{"report.pdf", 100 * mb + 1, "application/pdf"}, "File size must not exceed 100MB"},
        {{"report.pdf", 100 * mb, "application/pdf"}, nullptr},
        {{"report.pdf", 10, "text/plain"}, "File type must be one of: application/pdf"},
    };
    for (const auto& c : cases) {
        auto r = validateFile(c.file);
        EXPECT_EQ(r.isValid, c.error == nullptr) << c.file.name;
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error) << c.file.name;
        }
    }
    // The bundle import: ZIP types, 50 MiB.
    EXPECT_TRUE(validateImportFile({"bundle.zip", 50 * mb, "application/zip"}).isValid);
    EXPECT_EQ(error_of(validateImportFile({"bundle.zip", 50 * mb + 1, "application/zip"})), "File size must not exceed 50MB");
    EXPECT_EQ(error_of(validateImportFile({"bundle.zip", 1, "application/pdf"})),
              "File type must be one of: application/zip, application/x-zip-compressed");
}

TEST(InputPolicy, TextChecksSanitiseAndRefuseDangerousContent) {
    auto bold = validateNoteText("  <b>bold</b>  ");
    EXPECT_TRUE(bold.isValid);
    EXPECT_EQ(bold.sanitized, "bold");
    EXPECT_EQ(error_of(validateNoteText("click onclick here")), "Note contains potentially dangerous content");
    EXPECT_EQ(error_of(validateQuestion("see <IFRAME src=x>")), "Question contains potentially dangerous content");
    EXPECT_EQ(error_of(validateTextInput("VBScript:run")), "Text contains potentially dangerous content");
    EXPECT_EQ(error_of(validateQuestion(std::string(1001, 'q'))), "Question must not exceed 1000 characters");
    EXPECT_TRUE(validateQuestion("  " + std::string(1000, 'q') + "  ").isValid);  // trimmed first
    EXPECT_EQ(error_of(validateNoteText(std::string(10001, 'n'))), "Note must not exceed 10000 characters");

    struct Case {
        const char* in;
        const char* sanitized;
    } cases[] = {
        {"a<script type=x>alert(1)</SCRIPT>b", "ab"},
        {"x <i>y</i> < z", "x y < z"},
        {"a onmouseover = b", "a  b"},
        {"\u00a0 spaced \u3000", "spaced"},
    };
    for (const auto& c : cases) {
        auto r = validateTextInput(c.in);
        ASSERT_TRUE(r.isValid) << c.in << ": " << error_of(r);
        EXPECT_EQ(r.sanitized, c.sanitized) << c.in;
    }
}

// Lengths and trimming read malformed bytes by core::utf8's rule: each is one character, never
// white space (a stray 0xA0 byte is not a no-break space) and never part of a longer character.
TEST(InputPolicy, MalformedBytesCountOnceAndAreNotWhiteSpace) {
    EXPECT_EQ(trim_text("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(trim_text("\xC2\xA0 x \xE2\x80\xA8"), "x");  // the real no-break space and U+2028
    EXPECT_EQ(trim_text(" \t\xE3\x80\x80 "), "");
    // An encoded surrogate is three bytes, three characters: 334 of them pass 1000, 333 do not.
    std::string surrogates;
    for (int i = 0; i < 334; ++i) surrogates += "\xED\xA0\x80";
    EXPECT_EQ(error_of(validateQuestion(surrogates)), "Question must not exceed 1000 characters");
    EXPECT_TRUE(validateQuestion(surrogates.substr(3)).isValid);
}

TEST(RateLimiter, SlidingWindowAndRemainingTime) {
    double now = 1000;
    auto uploads = createRateLimiter(5, 60000, [&] { return now; });
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(uploads->isAllowed()) << i;
        EXPECT_EQ(uploads->getRemainingTime(), i < 4 ? 0 : 56000);  // measured from the first
        now += 1000;  // uploads at 1 s, 2 s, …, 5 s
    }
    now = 30500;
    EXPECT_FALSE(uploads->isAllowed());  // refused, and not recorded
    EXPECT_EQ(uploads->getRemainingTime(), 30500);  // until the first is one minute old (61 s)
    EXPECT_EQ(upload_wait_message(uploads->getRemainingTime()), "Please wait 31 seconds before uploading another file");
    now = 61000;  // the first upload is exactly one minute old: it leaves the window
    EXPECT_EQ(uploads->getRemainingTime(), 0);
    EXPECT_TRUE(uploads->isAllowed());
    EXPECT_FALSE(uploads->isAllowed());
    EXPECT_EQ(uploads->getRemainingTime(), 1000);
    EXPECT_EQ(ai_request_wait_message(1), "Please wait 1 seconds before making another API request");

    // The process-wide limiters have their limits: 10 AI requests, 5 uploads.
    int ai = 0, up = 0;
    while (ai_request_limiter().isAllowed() && ai < 100) ++ai;
    while (upload_limiter().isAllowed() && up < 100) ++up;
    EXPECT_EQ(ai, 10);
    EXPECT_EQ(up, 5);
}

// The passphrase and file checks take their limits from the configuration record of the build's
// environment; each variant's record is valid and its limits are the ones the checks apply.
TEST(InputPolicy, LimitsComeFromTheConfigurationVariant) {
    using kelvra::core::Environment;
    const std::uint64_t mb = 1024 * 1024;
    struct Case {
        Environment environment;
        std::size_t min_password;
        std::uint64_t max_file;
    } cases[] = {
        {Environment::production, 8, 100 * mb},
        {Environment::staging, 8, 100 * mb},
        {Environment::development, 4, 200 * mb},
    };
    for (const auto& c : cases) {
        auto config = kelvra::core::app_config_for(c.environment);
        SCOPED_TRACE(std::string(kelvra::core::environment_name(c.environment)));
        EXPECT_TRUE(kelvra::core::config_errors(config).empty());
        const auto& security = config.security;
        EXPECT_EQ(security.passwordMinLength, c.min_password);
        EXPECT_FALSE(validatePassword(std::string(c.min_password - 2, 'a') + "1", security.passwordMinLength).isValid);
        EXPECT_TRUE(validatePassword(std::string(c.min_password - 1, 'a') + "1", security.passwordMinLength).isValid);
        FileCheckOptions options{security.maxFileSize, security.allowedFileTypes};
        EXPECT_TRUE(validateFile({"a.pdf", c.max_file, "application/pdf"}, options).isValid);
        EXPECT_EQ(error_of(validateFile({"a.pdf", c.max_file + 1, "application/pdf"}, options)),
                  "File size must not exceed " + std::to_string(c.max_file / mb) + "MB");
    }
    // The checks' defaults are the running build's record.
    const auto& running = kelvra::core::app_config().security;
    EXPECT_FALSE(validateFile({"a.pdf", running.maxFileSize + 1, "application/pdf"}).isValid);
    EXPECT_FALSE(validatePassword(std::string(running.passwordMinLength - 2, 'a') + "1").isValid);
    EXPECT_TRUE(validatePassword(std::string(running.passwordMinLength - 1, 'a') + "1").isValid);
}

TEST(InputPolicy, AnInvalidConfigurationRecordIsNamedInFull) {
    auto config = kelvra::core::app_config_for(kelvra::core::Environment::production);
    config.security.passwordMinLength = 3;
    config.security.encryptionKeyLength = 64;
    config.maxCacheSize = 1024;
    config.maxTextChunks = 9;
    config.maxTokensPerChunk = 99;
    EXPECT_EQ(kelvra::core::config_errors(config),
              (std::vector<std::string>{"Password minimum length must be at least 4 characters",
                                        "Encryption key length must be at least 128 bits",
                                        "Maximum cache size must be at least 10MB",
                                        "Maximum text chunks must be at least 10",
                                        "Maximum tokens per chunk must be at least 100"}));
}
