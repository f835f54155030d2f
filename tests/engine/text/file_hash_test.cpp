// The document identity: head, tail and size, so files that differ only in their middle share one.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>

#include "support/temp_dir.h"
#include "text/file_hash.h"

using namespace kelvra;

namespace {

// Checks a document's identity: the hex SHA-256 of its first 64 KiB, its last 64 KiB, a colon and
// the decimal size. The helper works out the expected digest on its own, and the tests hold it
// against hashes of byte vectors, which in turn are held against files on disk.
std::string sha256_hex(const std::string& data) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
    std::string hex;
    char buf[3];
    for (unsigned char c : d) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    return hex;
}

// The shifted term keeps blocks of 256 from repeating: byte 0 is 0, byte 256 is 1.
std::vector<std::uint8_t> patterned(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 8));
    return v;
}

}  // namespace

// A file under 64 KiB is both its own head and its own tail.
TEST(FileHash, SmallFilesContributeTheirBytesTwice) {
    const std::string ten = "0123456789";
    std::vector<std::uint8_t> bytes(ten.begin(), ten.end());
    EXPECT_EQ(text::computeFileHash(bytes), sha256_hex(ten + ten + ":10"));
    EXPECT_EQ(text::computeFileHash(std::vector<std::uint8_t>{}), sha256_hex(":0"));
    EXPECT_EQ(text::computeFileHash(bytes).size(), 64u);
}

TEST(FileHash, OnlyHeadTailAndSizeCount) {
    auto a = patterned(300 * 1024);
    auto b = a;
    // Of 307200 bytes the head ends at 65535 and the tail starts at 241664.
    b[150000] ^= 0xFF;  // the middle
    EXPECT_EQ(text::computeFileHash(a), text::computeFileHash(b));
    auto c = a;
    c[10] ^= 0xFF;  // the head
    EXPECT_NE(text::computeFileHash(a), text::computeFileHash(c));
    auto d = a;
    d[a.size() - 10] ^= 0xFF;  // the tail
    EXPECT_NE(text::computeFileHash(a), text::computeFileHash(d));
    // Between 64 and 128 KiB head and tail overlap.
    auto e = patterned(100000);
    std::string s(e.begin(), e.end());
    // The tail starts at 34464, so bytes 34464 to 65535 are hashed twice.
    EXPECT_EQ(text::computeFileHash(e), sha256_hex(s.substr(0, 65536) + s.substr(100000 - 65536) + ":100000"));
}

TEST(FileHash, AFileOnDiskHashesLikeItsBytes) {
    test::TempDir dir;
    for (std::size_t size : {0, 10, 65536, 65537, 100000, 300 * 1024}) {
        auto bytes = patterned(size);
        auto path = dir.path() / ("f" + std::to_string(size));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is hashed.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(text::computeFileHash(path), text::computeFileHash(bytes)) << size;
    }
    EXPECT_ANY_THROW(text::computeFileHash(dir.path() / "missing"));
    EXPECT_ANY_THROW(text::computeFileHash(dir.path()));
}
