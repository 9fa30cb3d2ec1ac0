#ifndef LEVELKEY_H
#define LEVELKEY_H

#include <lang/Array>

#include <cstdint>

/**
 * Fills key with the 32-byte AES-256 key of served levels (net::LevelCipher). Built one
 * byte at a time so the key does not sit in the program as one run of bytes. GameLua
 * builds its level key with it, and the zelq-level tool encrypts the served levels with it:
 * changing a byte here orphans every level already on the server.
 */
inline void buildLevelKey(lang::Array<uint8_t>& key)
{
    key.clear();
    key.reserve(32);
    key.add(0x03);
    key.add(0x3a);
    key.add(0x75);
    key.add(0x9b);
    key.add(0xed);
    key.add(0x35);
    key.add(0xde);
    key.add(0x5b);
    key.add(0x1f);
    key.add(0x3f);
    key.add(0x33);
    key.add(0x57);
    key.add(0x3a);
    key.add(0x3d);
    key.add(0x1a);
    key.add(0x8a);
    key.add(0x55);
    key.add(0x25);
    key.add(0x4f);
    key.add(0x1d);
    key.add(0x1b);
    key.add(0xc1);
    key.add(0x9f);
    key.add(0xcf);
    key.add(0x04);
    key.add(0x8f);
    key.add(0x6b);
    key.add(0x1f);
    key.add(0xfc);
    key.add(0x0d);
    key.add(0x6d);
    key.add(0xea);
}

#endif
