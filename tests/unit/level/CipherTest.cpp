#include "../io/IoTestSupport.h"

#include <net/AES256>
#include <net/LevelCipher>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i)
        hex += std::string{digits[data[i] >> 4], digits[data[i] & 15]};
    return hex;
}

std::string bytesOf(const lang::Array<uint8_t>& a)
{
    return std::string(reinterpret_cast<const char*>(a.begin()), size_t(a.size()));
}

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
const char* const kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const kNistIv = "000102030405060708090a0b0c0d0e0f";
const char* const kNistPlain = "6bc1bee22e409f96e93d7e117393172a"
                               "ae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52ef"
                               "f69f2445df4f9b17ad2b417be66c3710";
const char* const kNistCipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                "9cfc4e967edb808d679f777bc6702c7d"
                                "39f23369a9d9bacfa530e26304231461"
                                "b2eb05e2c39be9fcda6c19078c6a9d1b";

// Any key will do for the format tests; this one is not the game's.
const char* const kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

} // namespace

TEST(AES256, NistCbcVectorsBothDirections)
{
    const std::vector<uint8_t> key = fromHex(kNistKey), iv = fromHex(kNistIv);
    net::AES256 aes(key.data());

    std::vector<uint8_t> data = fromHex(kNistPlain);
    aes.encryptCBC(data.data(), data.size(), iv.data());
    EXPECT_EQ(kNistCipher, toHex(data.data(), data.size()));

    aes.decryptCBC(data.data(), data.size(), iv.data());
    EXPECT_EQ(kNistPlain, toHex(data.data(), data.size()));
}

TEST(AES256, Fips197SingleBlockInPlace)
{
    const std::vector<uint8_t> key = fromHex(kKey);
    std::vector<uint8_t> block = fromHex("00112233445566778899aabbccddeeff");
    net::AES256 aes(key.data());
    aes.encryptBlock(block.data(), block.data());
    EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", toHex(block.data(), 16));
    aes.decryptBlock(block.data(), block.data());
    EXPECT_EQ("00112233445566778899aabbccddeeff", toHex(block.data(), 16));
}

// The served-level format must be exactly what `openssl enc -aes-256-cbc` with a zero IV
// reads and writes, so levels can be made and checked with either tool.
TEST(LevelCipher, MatchesOpensslBothDirections)
{
    TempDir dir;
    const std::vector<uint8_t> key = fromHex(kKey);
    const std::string openssl = std::string("openssl enc -aes-256-cbc -K ") + kKey + " -iv " + std::string(32, '0');
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 1000, 4096})
    {
        SCOPED_TRACE(length);
        const std::string text = randomBytes(length, unsigned(length) + 7);
        writeFile(dir / "plain", text);
        ASSERT_EQ(0, run(openssl + " -in '" + (dir / "plain") + "' -out '" + (dir / "theirs") + "'"));
        const std::string theirs = readFile(dir / "theirs");

        lang::Array<uint8_t> ours;
        net::LevelCipher::encrypt(key.data(), text.data(), int(text.size()), ours);
        EXPECT_EQ(theirs, bytesOf(ours));

        lang::Array<uint8_t> decrypted;
        ASSERT_TRUE(net::LevelCipher::decrypt(key.data(), theirs.data(), int(theirs.size()), decrypted));
        EXPECT_EQ(text, bytesOf(decrypted));

        writeFile(dir / "ours", bytesOf(ours));
        ASSERT_EQ(0, run(openssl + " -d -in '" + (dir / "ours") + "' -out '" + (dir / "back") + "'"));
        EXPECT_EQ(text, readFile(dir / "back"));
    }
}

// Bodies whose last decrypted block is chosen freely: encrypted without padding, so the
// pad rule sees exactly the byte the case names.
TEST(LevelCipher, PadRule)
{
    struct Case
    {
        int blocks;
        int lastByte;
        bool accepted;
        int keptBytes;
    };
    const Case cases[] = {
        {2, 3, true, 29},   // three pad bytes go
        {2, 1, true, 31},
        {2, 15, true, 17},
        {2, 16, true, 16},  // a whole block of padding goes
        {1, 16, true, 0},   // an empty text
        {2, 17, true, 16},  // above 16: still only one block goes
        {2, 255, true, 16},
        {2, 0, false, 0},   // no padding at all: a wrong key or a damaged body
    };
    const std::vector<uint8_t> key = fromHex(kKey);
    net::AES256 aes(key.data());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "last byte " << c.lastByte << ", blocks " << c.blocks);
        std::string body = randomBytes(size_t(16 * c.blocks), unsigned(c.lastByte));
        body.back() = char(c.lastByte);
        const std::string plain = body;
        aes.encryptCBC(reinterpret_cast<uint8_t*>(&body[0]), body.size());

        lang::Array<uint8_t> out;
        EXPECT_EQ(c.accepted, net::LevelCipher::decrypt(key.data(), body.data(), int(body.size()), out));
        EXPECT_EQ(plain.substr(0, size_t(c.keptBytes)), bytesOf(out));
    }
}

TEST(LevelCipher, BodiesOfNoWholeBlocksAreRefused)
{
    const std::vector<uint8_t> key = fromHex(kKey);
    const std::string body = randomBytes(64, 1);
    for (int size : {0, 1, 15, 17, 31, 63})
    {
        SCOPED_TRACE(size);
        lang::Array<uint8_t> out;
        out.add(42); // replaced, not appended to
        EXPECT_FALSE(net::LevelCipher::decrypt(key.data(), body.data(), size, out));
        EXPECT_EQ(0, out.size());
    }
}
