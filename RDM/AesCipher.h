#pragma once

#include <cstdint>

// The AES block cipher, byte-wise: key expansion, one-block encryption and
// decryption. Only AES-256 (Nk 8, Nr 14) is used; the caller sets Nk and Nr
// before every key expansion. No mode of operation: one block at a time.
class AesCipher
{
public:
    static constexpr int kBlockBytes = 16;
    static constexpr int kKeyBytes256 = 32;
    static constexpr int kScheduleBytes256 = 240;

    int Nb = 4;
    int Nk = 8;
    int Nr = 14;

    // key: 4 * Nk bytes; schedule: 4 * Nb * (Nr + 1) bytes.
    void expandKey(const uint8_t* key, uint8_t* schedule) const;
    void encryptBlock(const uint8_t* in, uint8_t* out, const uint8_t* schedule) const;
    void decryptBlock(const uint8_t* in, uint8_t* out, const uint8_t* schedule) const;

    // One AES-256 block under a key text: at most 32 bytes of the text,
    // zero-padded. in and out: 16 bytes each, separate buffers.
    static void encrypt256(const char* keyText, int keyLength, const uint8_t* in, uint8_t* out);
};
