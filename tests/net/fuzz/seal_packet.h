// Completes a fuzzed message as the sender's NetPacket_Send would: the
// header's session id, its check word and the cipher. Only for a type word
// naming 1 to 8 units of 32 bytes; the sealed length is returned, otherwise
// `length` as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "net/packet.h"

inline uint32_t FuzzPacket_Seal(uint8_t* message, uint32_t sessionId, uint32_t length) {
    uint32_t typeWord;
    std::memcpy(&typeWord, message, 4);
    const int32_t units = static_cast<int32_t>(typeWord) >> 16;
    if (units < 1 || units > 8) return length;
    std::memcpy(message + 4, &sessionId, 4);
    std::memset(message + 12, 0, 4);
    const uint32_t check = NetPacket_CheckWord(message, static_cast<uint32_t>(units));
    std::memcpy(message + 12, &check, 4);
    PacketCipher_Encrypt(&PacketCipherKeySchedule, message, static_cast<uint32_t>(units) * 32, message);
    return static_cast<uint32_t>(units) * 32;
}
