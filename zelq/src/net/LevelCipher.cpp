/*
 * Encrypts with AES-256 in CBC mode after padding to whole blocks, and decrypts the reverse way,
 * always working on a copy in out.
 */
#include <net/LevelCipher>

#include <net/AES256>

#include <climits>
#include <cstring>

namespace net
{

void LevelCipher::encrypt(const uint8_t* key, const void* text, int size, lang::Array<uint8_t>& out)
{
    LANG_VERIFY(size >= 0 && size <= INT_MAX - AES256::BLOCK_SIZE);
    // Padding always adds 1 to 16 bytes, each holding the pad count. With 16-byte blocks, 20 bytes
    // get 12 bytes of value 12, and 32 bytes get a full block of 16s.
    const int pad = AES256::BLOCK_SIZE - size % AES256::BLOCK_SIZE;
    out.resize(size + pad);
    if (size > 0)
        std::memcpy(out.begin(), text, size_t(size));
    std::memset(out.begin() + size, pad, size_t(pad));
    AES256(key).encryptCBC(out.begin(), size_t(out.size()));
}

bool LevelCipher::decrypt(const uint8_t* key, const void* body, int size, lang::Array<uint8_t>& out)
{
    out.clear();
    // Empty input, or input that is not a multiple of the block size, fails with out left empty.
    if (size <= 0 || size % AES256::BLOCK_SIZE != 0)
        return false;
    out.resize(size);
    std::memcpy(out.begin(), body, size_t(size));
    AES256(key).decryptCBC(out.begin(), size_t(size));
    const int last = out[size - 1];
    if (last == 0)
    {
        out.clear();
        return false;
    }
    out.resize(size - (last <= 15 ? last : 16));
    return true;
}

} // net
