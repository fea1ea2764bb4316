#include "AesCipher.h"

#include <cstring>

namespace aes_cipher_detail {

uint8_t xtime(uint8_t b)
{
    return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

uint8_t gfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// The S-box from its definition: the multiplicative inverse in GF(2^8)
// followed by the affine transformation.
struct Boxes
{
    uint8_t sbox[256];
    uint8_t inverse[256];
    Boxes()
    {
        for (int x = 0; x < 256; ++x) {
            uint8_t inv = 0;
            if (x != 0) {
                for (int y = 1; y < 256; ++y)
                    if (gfMul(uint8_t(x), uint8_t(y)) == 1) {
                        inv = uint8_t(y);
                        break;
                    }
            }
            uint8_t s = inv;
            uint8_t r = inv;
            for (int i = 0; i < 4; ++i) {
                r = uint8_t((r << 1) | (r >> 7));
                s ^= r;
            }
            s ^= 0x63;
            sbox[x] = s;
            inverse[s] = uint8_t(x);
        }
    }
};

const Boxes& boxes()
{
    static const Boxes b;
    return b;
}

void addRoundKey(uint8_t* state, const uint8_t* schedule, int round)
{
    for (int i = 0; i < 16; ++i)
        state[i] ^= schedule[round * 16 + i];
}

// The state is kept in input order: byte r + 4c is row r, column c.
void shiftRows(uint8_t* s, bool inverse)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[r + 4 * c] = s[r + 4 * from];
        }
    std::memcpy(s, t, 16);
}

void mixColumns(uint8_t* s, bool inverse)
{
    const uint8_t m[4] = {2, 3, 1, 1};
    const uint8_t im[4] = {14, 11, 13, 9};
    const uint8_t* k = inverse ? im : m;
    for (int c = 0; c < 4; ++c) {
        uint8_t col[4];
        std::memcpy(col, s + 4 * c, 4);
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int i = 0; i < 4; ++i)
                v ^= gfMul(col[(r + i) % 4], k[i]);
            s[r + 4 * c] = v;
        }
    }
}

} // namespace aes_cipher_detail

void AesCipher::expandKey(const uint8_t* key, uint8_t* schedule) const
{
    const uint8_t* sbox = aes_cipher_detail::boxes().sbox;
    const int words = Nb * (Nr + 1);
    std::memcpy(schedule, key, size_t(4 * Nk));
    uint8_t rcon = 1;
    for (int i = Nk; i < words; ++i) {
        uint8_t temp[4];
        std::memcpy(temp, schedule + 4 * (i - 1), 4);
        if (i % Nk == 0) {
            const uint8_t first = temp[0];
            temp[0] = uint8_t(sbox[temp[1]] ^ rcon);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
            rcon = aes_cipher_detail::xtime(rcon);
        } else if (Nk > 6 && i % Nk == 4) {
            for (uint8_t& b : temp)
                b = sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            schedule[4 * i + j] = uint8_t(schedule[4 * (i - Nk) + j] ^ temp[j]);
    }
}

void AesCipher::encryptBlock(const uint8_t* in, uint8_t* out, const uint8_t* schedule) const
{
    using namespace aes_cipher_detail;
    const uint8_t* sbox = boxes().sbox;
    uint8_t s[16];
    std::memcpy(s, in, 16);
    addRoundKey(s, schedule, 0);
    for (int round = 1; round <= Nr; ++round) {
        for (uint8_t& b : s)
            b = sbox[b];
        shiftRows(s, false);
        if (round < Nr)
            mixColumns(s, false);
        addRoundKey(s, schedule, round);
    }
    std::memcpy(out, s, 16);
}

void AesCipher::decryptBlock(const uint8_t* in, uint8_t* out, const uint8_t* schedule) const
{
    using namespace aes_cipher_detail;
    const uint8_t* inverse = boxes().inverse;
    uint8_t s[16];
    std::memcpy(s, in, 16);
    addRoundKey(s, schedule, Nr);
    for (int round = Nr - 1; round >= 0; --round) {
        shiftRows(s, true);
        for (uint8_t& b : s)
            b = inverse[b];
        addRoundKey(s, schedule, round);
        if (round > 0)
            mixColumns(s, true);
    }
    std::memcpy(out, s, 16);
}

void AesCipher::encrypt256(const char* keyText, int keyLength, const uint8_t* in, uint8_t* out)
{
    AesCipher cipher;
    cipher.Nk = 8;
    cipher.Nr = 14;
    uint8_t key[kKeyBytes256] = {};
    if (keyText && keyLength > 0)
        std::memcpy(key, keyText, size_t(keyLength < kKeyBytes256 ? keyLength : kKeyBytes256));
    uint8_t schedule[kScheduleBytes256];
    cipher.expandKey(key, schedule);
    cipher.encryptBlock(in, out, schedule);
}
