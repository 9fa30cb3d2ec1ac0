/*
 * Implements the AES block cipher with a 256-bit key, plus CBC chaining over whole buffers. The
 * S-box and its inverse are computed at compile time from field arithmetic and checked by a
 * static_assert. The constructor expands the key into m_roundKeys once, and encryptBlock and
 * decryptBlock read one block-sized slice of those keys per round. encryptCBC and decryptCBC work
 * in place on data whose size is a multiple of the block size, chaining each block through the
 * previous ciphertext, and the destructor wipes the round keys.
 */
#include <net/AES256>

#include <lang/Assert>

#include <array>
#include <cstring>

namespace net
{

namespace
{

typedef std::array<uint8_t, 256> ByteTable;

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t mul(uint8_t a, uint8_t b)
{
    // Shift and add: for each set bit of b, a is XORed into the product, and a is doubled with
    // reduction at each step. For mul(0x57, 2) the top bit of 0x57 is clear, so no reduction
    // happens and the result is 0xAE.
    uint8_t product = 0;
    while (b)
    {
        if (b & 1)
            product ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    // n must be 1 to 7; callers use 1 to 4.
    return uint8_t((x << n) | (x >> (8 - n)));
}

// The S-box derived as the cipher defines it (multiplicative inverse, then the affine map)
// rather than typed in, so a wrong entry cannot hide in a table of 256 numbers.
constexpr ByteTable makeSBox()
{
    ByteTable box{};
    for (int x = 0; x < 256; ++x)
    {
        uint8_t inverse = 0;
        // Searches for the y with x times y equal to 1; 0 has no inverse and keeps 0.
        for (int y = 1; y < 256 && x != 0; ++y)
        {
            if (mul(uint8_t(x), uint8_t(y)) == 1)
            {
                inverse = uint8_t(y);
                break;
            }
        }
        // The affine map XORs the inverse with four of its own rotations and a constant.
        box[x] = uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr ByteTable makeInverse(const ByteTable& box)
{
    ByteTable inverse{};
    for (int x = 0; x < 256; ++x)
        inverse[box[x]] = uint8_t(x);
    return inverse;
}

constexpr ByteTable s_sbox = makeSBox();
constexpr ByteTable s_inverseSbox = makeInverse(s_sbox);
// Spot checks of three entries, so a wrong derivation fails to compile.
static_assert(s_sbox[0x00] == 0x63 && s_sbox[0x53] == 0xED && s_sbox[0xFF] == 0x16, "S-box");

void addRoundKey(uint8_t* state, const uint8_t* roundKey)
{
    for (int i = 0; i < AES256::BLOCK_SIZE; ++i)
        state[i] ^= roundKey[i];
}

// The state is column-major, as the block's bytes come: byte 4*c + r is row r, column c.
void shiftRows(uint8_t* s)
{
    // Row r rotates left by r columns: row 1 (bytes 1, 5, 9, 13) by one, row 2 swaps across two
    // columns, and row 3 (bytes 3, 7, 11, 15) by three, done as a single step right.
    uint8_t t = s[1];
    s[1] = s[5], s[5] = s[9], s[9] = s[13], s[13] = t;
    t = s[2], s[2] = s[10], s[10] = t;
    t = s[6], s[6] = s[14], s[14] = t;
    t = s[15];
    s[15] = s[11], s[11] = s[7], s[7] = s[3], s[3] = t;
}

void inverseShiftRows(uint8_t* s)
{
    // Undoes shiftRows: row 1 rotates right by one, row 2 swaps again, and row 3 rotates left by
    // one.
    uint8_t t = s[13];
    s[13] = s[9], s[9] = s[5], s[5] = s[1], s[1] = t;
    t = s[2], s[2] = s[10], s[10] = t;
    t = s[6], s[6] = s[14], s[14] = t;
    t = s[3];
    s[3] = s[7], s[7] = s[11], s[11] = s[15], s[15] = t;
}

void mixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c)
    {
        uint8_t* col = s + 4 * c;
        // The inputs are copied first because each output byte reads all four of them;
        // coefficients 2, 3, 1, 1 rotate one place per row.
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(mul(a0, 2) ^ mul(a1, 3) ^ a2 ^ a3);
        col[1] = uint8_t(a0 ^ mul(a1, 2) ^ mul(a2, 3) ^ a3);
        col[2] = uint8_t(a0 ^ a1 ^ mul(a2, 2) ^ mul(a3, 3));
        col[3] = uint8_t(mul(a0, 3) ^ a1 ^ a2 ^ mul(a3, 2));
    }
}

void inverseMixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c)
    {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The coefficients 14, 11, 13 and 9 form the inverse of the mixColumns matrix, so this
        // undoes it.
        col[0] = uint8_t(mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9));
        col[1] = uint8_t(mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13));
        col[2] = uint8_t(mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11));
        col[3] = uint8_t(mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14));
    }
}

} // namespace

AES256::AES256(const uint8_t* key)
{
    LANG_VERIFY(key != nullptr);
    // Key expansion for Nk = 8 words: 4 * (ROUNDS + 1) words of round keys.
    std::memcpy(m_roundKeys, key, KEY_SIZE);
    // The first eight words are the key itself; each later word i is word i-8 XORed with a
    // transform of word i-1.
    uint8_t rcon = 1;
    for (int i = KEY_SIZE / 4; i < 4 * (ROUNDS + 1); ++i)
    {
        uint8_t word[4];
        std::memcpy(word, m_roundKeys + 4 * (i - 1), 4);
        // Every eighth word is rotated by one byte, substituted and XORed with rcon in its first
        // byte: i = 8 uses rcon 1, i = 16 uses 2, i = 24 uses 4.
        if (i % 8 == 0)
        {
            const uint8_t first = word[0];
            word[0] = uint8_t(s_sbox[word[1]] ^ rcon);
            word[1] = s_sbox[word[2]];
            word[2] = s_sbox[word[3]];
            word[3] = s_sbox[first];
            // rcon doubles in the field, 1, 2, 4 up to 0x80, after which the reduction gives 0x1B.
            rcon = mul(rcon, 2);
        }
        else if (i % 8 == 4)
        {
            for (uint8_t& b : word)
                b = s_sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            m_roundKeys[4 * i + j] = uint8_t(m_roundKeys[4 * (i - 8) + j] ^ word[j]);
    }
}

AES256::~AES256()
{
    // The level key should not linger in freed memory.
    volatile uint8_t* keys = m_roundKeys;
    for (size_t i = 0; i < sizeof(m_roundKeys); ++i)
        keys[i] = 0;
}

void AES256::encryptBlock(const uint8_t* in, uint8_t* out) const
{
    uint8_t state[BLOCK_SIZE];
    std::memcpy(state, in, BLOCK_SIZE);
    // Round key 0 is added before the first round, and round key r after that round's substitution
    // and shift; the last round skips mixColumns.
    addRoundKey(state, m_roundKeys);
    for (int round = 1; round <= ROUNDS; ++round)
    {
        for (uint8_t& b : state)
            b = s_sbox[b];
        shiftRows(state);
        if (round != ROUNDS)
            mixColumns(state);
        addRoundKey(state, m_roundKeys + BLOCK_SIZE * round);
    }
    std::memcpy(out, state, BLOCK_SIZE);
}

void AES256::decryptBlock(const uint8_t* in, uint8_t* out) const
{
    uint8_t state[BLOCK_SIZE];
    std::memcpy(state, in, BLOCK_SIZE);
    // Runs the rounds backwards with the inverse steps, starting from the last round key;
    // inverseMixColumns follows each key addition except round 0's.
    addRoundKey(state, m_roundKeys + BLOCK_SIZE * ROUNDS);
    for (int round = ROUNDS - 1; round >= 0; --round)
    {
        inverseShiftRows(state);
        for (uint8_t& b : state)
            b = s_inverseSbox[b];
        addRoundKey(state, m_roundKeys + BLOCK_SIZE * round);
        if (round != 0)
            inverseMixColumns(state);
    }
    std::memcpy(out, state, BLOCK_SIZE);
}

void AES256::encryptCBC(uint8_t* data, size_t size, const uint8_t* iv) const
{
    LANG_VERIFY(size % BLOCK_SIZE == 0);
    // A null iv chains from a zero block.
    uint8_t chain[BLOCK_SIZE] = {};
    if (iv)
        std::memcpy(chain, iv, BLOCK_SIZE);
    for (size_t pos = 0; pos < size; pos += BLOCK_SIZE)
    {
        uint8_t* block = data + pos;
        for (int i = 0; i < BLOCK_SIZE; ++i)
            block[i] ^= chain[i];
        // Each plaintext block is XORed with the previous ciphertext, or the iv, before
        // encryption; in and out may be the same buffer because encryptBlock works on a local
        // copy.
        encryptBlock(block, block);
        std::memcpy(chain, block, BLOCK_SIZE);
    }
}

void AES256::decryptCBC(uint8_t* data, size_t size, const uint8_t* iv) const
{
    LANG_VERIFY(size % BLOCK_SIZE == 0);
    uint8_t chain[BLOCK_SIZE] = {};
    if (iv)
        std::memcpy(chain, iv, BLOCK_SIZE);
    for (size_t pos = 0; pos < size; pos += BLOCK_SIZE)
    {
        uint8_t* block = data + pos;
        uint8_t cipher[BLOCK_SIZE];
        // The ciphertext is saved before in-place decryption overwrites it, because the next block
        // is XORed with it.
        std::memcpy(cipher, block, BLOCK_SIZE);
        decryptBlock(block, block);
        for (int i = 0; i < BLOCK_SIZE; ++i)
            block[i] ^= chain[i];
        std::memcpy(chain, cipher, BLOCK_SIZE);
    }
}

} // net
