// The stored envelope is the contract: what we write must open with a plain PBKDF2 + AES-256-GCM
// routine written against OpenSSL here, independently of the engine's code.
#include "storage/envelope.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/record_text.h"

using namespace kelvra::storage;
using nlohmann::json;

namespace {

std::vector<unsigned char> numbers(const json& a) {
    std::vector<unsigned char> out;
    for (const auto& v : a) out.push_back(static_cast<unsigned char>(v.get<int>()));
    return out;
}

// Decrypts the stored JSON form the way any WebCrypto-compatible reader would.
std::optional<std::string> reference_decrypt(const json& stored, const std::string& passphrase) {
    auto iv = numbers(stored["iv"]), salt = numbers(stored["salt"]), data = numbers(stored["data"]);
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(), static_cast<int>(salt.size()),
                      100000, EVP_sha256(), 32, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv.data());
    std::vector<unsigned char> out(data.size());
    int len = 0, fin = 0;
    EVP_DecryptUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size() - 16));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, data.data() + data.size() - 16);
    int ok = EVP_DecryptFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return std::nullopt;
    return std::string(out.begin(), out.begin() + len + fin);
}

std::vector<unsigned char> reference_encrypt(const unsigned char key[32], const unsigned char iv[12], const std::string& text) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    std::vector<unsigned char> out(text.size() + 16);
    int len = 0, fin = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + len + fin);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

TEST(Envelope, StoredFormOpensWithAPlainPbkdf2AesGcmReader) {
    const std::string text = "{\"page\":3,\"text\":\"Grüße — naïve 日本\"}";
    json stored = json::parse(kelvra::test::record_text(encryptString(text, SealingPassphrase::with_new_salt("correct horse")).to_json()));
    ASSERT_EQ(stored["v"], 2);
    ASSERT_EQ(stored["iv"].size(), 12u);
    ASSERT_EQ(stored["salt"].size(), 16u);
    EXPECT_EQ(stored["data"].size(), text.size() + 16);  // ciphertext + tag, bytes as numbers
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(reference_decrypt(stored, "correct horse"), text);
    EXPECT_EQ(reference_decrypt(stored, "wrong horse"), std::nullopt);

    // Binary payloads too (stored PDFs), including bytes that are not UTF-8.
    Bytes pdf = {0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x80, 0x0a};
    json bin = encryptBinary(pdf, SealingPassphrase::with_new_salt("k")).to_json();
    auto plain = reference_decrypt(json::parse(kelvra::test::record_text(bin)), "k");
    ASSERT_TRUE(plain);
    EXPECT_EQ(Bytes(plain->begin(), plain->end()), pdf);
    EXPECT_EQ(decryptBinary(bin, "k"), pdf);
    // In memory the bytes are binary values (the ciphertext moved in, not copied); the text form
    // (numbers) reads back the same.
    EXPECT_TRUE(bin["data"].is_binary());
    EXPECT_EQ(decryptBinary(json::parse(kelvra::test::record_text(bin)), "k"), pdf);
}

TEST(Envelope, TwoEncryptionsDifferAndBothDecrypt) {
    // Under one passphrase the salt is shared and the IV is fresh; another salt for the same
    // passphrase (the passphrase was set again) gives another key.
    const auto pass = SealingPassphrase::with_new_salt("pass");
    const auto again = SealingPassphrase::with_new_salt("pass");
    auto a = encryptString("same text", pass).to_json();
    auto b = encryptString("same text", pass).to_json();
    auto c = encryptString("same text", again).to_json();
    EXPECT_NE(a["iv"], b["iv"]);
    EXPECT_EQ(a["salt"], b["salt"]);
    EXPECT_NE(a["salt"], c["salt"]);
    EXPECT_NE(a["data"], b["data"]);
    for (const auto& env : {a, b, c}) EXPECT_EQ(decryptString(env, "pass"), "same text");
    EXPECT_EQ(decryptString(encryptString("", pass), "pass"), "");
}

TEST(Envelope, RecordsSealedTheOldWayWithASaltEachStillOpen) {
    // Written as earlier releases did, by the plain reference routine: a fresh salt per record.
    auto old_record = [](const std::string& text, const std::string& passphrase) {
        unsigned char salt[16], iv[12], key[32];
        RAND_bytes(salt, sizeof salt);
        RAND_bytes(iv, sizeof iv);
        PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt, sizeof salt, 100000,
                          EVP_sha256(), 32, key);
        auto data = reference_encrypt(key, iv, text);
        return json{{"v", 2},
                    {"iv", std::vector<int>(iv, iv + 12)},
                    {"salt", std::vector<int>(salt, salt + 16)},
                    {"data", std::vector<int>(data.begin(), data.end())}};
    };
    auto first = old_record("{\"page\":1}", "old passphrase");
    auto second = old_record("second", "old passphrase");
    forget_envelope_keys();
    const auto before = EnvelopeKeys::shared().derivations();
    EXPECT_EQ(decryptString(first, "old passphrase"), "{\"page\":1}");
    EXPECT_EQ(decryptString(second, "old passphrase"), "second");
    EXPECT_THROW(decryptString(first, "new passphrase"), DecryptionError);
    EXPECT_EQ(EnvelopeKeys::shared().derivations() - before, 3u);  // one per salt and passphrase
    EXPECT_EQ(decryptString(first, "old passphrase"), "{\"page\":1}");  // kept
    EXPECT_EQ(EnvelopeKeys::shared().derivations() - before, 3u);
}

TEST(Envelope, AListUnderOnePassphraseCostsOneDerivationEvenOpenedAtOnce) {
    const auto sealing = SealingPassphrase::with_new_salt("list passphrase");
    std::vector<json> records;
    for (int i = 0; i < 40; ++i) records.push_back(encryptString("record " + std::to_string(i), sealing).to_json());
    forget_envelope_keys();  // as after a restart
    const auto before = EnvelopeKeys::shared().derivations();
    // Eight threads open the list together: the first derives, the others wait for its key.
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < records.size(); i += 8)
                if (decryptString(records[i], "list passphrase") == "record " + std::to_string(i)) ++opened;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened, 40);
    EXPECT_EQ(EnvelopeKeys::shared().derivations() - before, 1u);
    // Forgetting drops the key: the next open derives it again.
    forget_envelope_keys();
    EXPECT_EQ(decryptString(records[0], "list passphrase"), "record 0");
    EXPECT_EQ(EnvelopeKeys::shared().derivations() - before, 2u);
}

TEST(Envelope, WrongPassphraseOrDamagedDataIsAnAuthenticationFailure) {
    auto env = encryptString("secret note", SealingPassphrase::with_new_salt("right"));
    EXPECT_THROW(decryptString(env, "wrong"), DecryptionError);
    for (std::size_t i : {std::size_t{0}, env.data.size() - 1}) {  // a ciphertext byte, a tag byte
        auto damaged = env;
        damaged.data[i] ^= 1;
        EXPECT_THROW(decryptString(damaged, "right"), DecryptionError) << i;
    }
    auto truncated = env.to_json();
    truncated["data"] = json::array({1, 2, 3});
    EXPECT_THROW(decryptString(truncated, "right"), DecryptionError);
    auto out_of_range = json::parse(kelvra::test::record_text(env.to_json()));
    out_of_range["iv"][0] = 256;
    EXPECT_THROW(decryptString(out_of_range, "right"), DecryptionError);
}

TEST(Envelope, RecognitionRule) {
    json good = encryptString("x", SealingPassphrase::with_new_salt("p")).to_json();
    EXPECT_TRUE(isEncryptedEnvelope(good));
    json v1 = good;
    v1["v"] = 1;
    json saltless = good;
    saltless.erase("salt");
    json text_version = good;
    text_version["v"] = "2";
    json legacy = {{"iv", good["iv"]}, {"data", good["data"]}, {"fileHash", "ab"}};  // pre-envelope annotation
    for (const json& not_envelope : {v1, saltless, text_version, legacy, json(nullptr), json("v2"), json::array()})
        EXPECT_FALSE(isEncryptedEnvelope(not_envelope)) << not_envelope.dump().substr(0, 40);
    EXPECT_THROW(EncryptedEnvelope::from_json(v1), DecryptionError);
}

TEST(Envelope, HashKeyIsSha256OfThePassphraseUsedDirectly) {
    // SHA-256("abc"), a published test vector.
    auto key = deriveHashKey("abc");
    const unsigned char expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                        0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                        0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_TRUE(std::equal(key.begin(), key.end(), expected));
    // A legacy record / export payload written by a plain reader opens with it, and only with it.
    const unsigned char iv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto sealed = reference_encrypt(expected, iv, "legacy annotation");
    auto plain = aes_gcm_decrypt(key, std::span<const std::uint8_t>(iv, 12), sealed);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "legacy annotation");
    EXPECT_THROW(aes_gcm_decrypt(deriveHashKey("abd"), std::span<const std::uint8_t>(iv, 12), sealed), DecryptionError);
    // And our sealing with a given key matches the reference byte for byte.
    std::string text = "bundle payload";
    auto ours = aes_gcm_encrypt(key, std::span<const std::uint8_t>(iv, 12), Bytes(text.begin(), text.end()));
    auto ref = reference_encrypt(expected, iv, text);
    EXPECT_EQ(Bytes(ref.begin(), ref.end()), ours);
}
