// Look-ups and removal over the session player list.
#include "net/session_players.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/text.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "net/commands.h"
#include "os/process.h"

// The session players sit packed at the front of LobbyPlayers, and the look-ups here scan them in
// order and hand back an index or -1. Removal shifts later records down, so an index found earlier
// must not be used after it. The name helpers build on each other: the default name is converted
// from UTF-8 and then sanitized, while a name passed to NetPlayerName_Clean is sanitized and, if
// nothing printable is left, replaced by a generated one.
int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        if (record.sessionId == sessionId && record.address.address == sender->address) return static_cast<int>(i);
    }
    return -1;
}

int NetSessionPlayers_FindAddress(const NetPeerAddress* sender) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].address.address == sender->address) return static_cast<int>(i);
    }
    return -1;
}

static std::atomic<bool> notHostLogged{false};

void NetSessionPlayers_ResetMessages() { notHostLogged = false; }

bool NetSessionPlayers_IsHostCommand(uint32_t player, const char* what) {
    // The empty-list test also keeps the next line from comparing against a record 0 that holds no
    // player.
    if (!NetMode_Networked() || LobbyPlayers_Used() == 0) return true;
    // Only the low bytes count, so player 0x103 matches a host with id 3.
    if ((player & 0xFF) == (LobbyPlayers[0].playerId & 0xFF)) return true;
    // exchange returns the old value, so one caller logs even if several threads drop commands at
    // once.
    if (!notHostLogged.exchange(true)) {
        Log_Write("network: %s issued by player %u, not the host: dropped (only the host offers payloads)", what,
                  player & 0xFF);
    }
    return false;
}

int NetSessionPlayers_FindId(uint32_t playerId) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].playerId == playerId) return static_cast<int>(i);
    }
    return -1;
}

void NetSessionPlayers_Remove(uint32_t index) {
    const uint32_t count = LobbyPlayers_Used();
    // Besides rejecting a bad index, this keeps the unsigned length below from wrapping.
    if (index >= count) return;
    // The ranges overlap, hence memmove. With 4 records and index 1, two records move down, record
    // 3 is zeroed and the count becomes 3; removing the last record moves nothing.
    std::memmove(&LobbyPlayers[index], &LobbyPlayers[index + 1], (count - index - 1) * sizeof(LobbyPlayerRecord));
    std::memset(&LobbyPlayers[count - 1], 0, sizeof(LobbyPlayerRecord));
    NetSessionPlayerCount.store(count - 1);
}

void NetSessionPlayers_KeepLocalAlone(uint32_t localId) {
    // The search must come before the count drops and record 0's id is cleared.
    const int local = NetSessionPlayers_FindId(localId);
    // Index 0 is already in place, and -1 leaves record 0's faction as it was.
    if (local > 0) LobbyPlayers[0].faction = LobbyPlayers[local].faction;
    NetSessionPlayerCount.store(LobbyPlayers_Used() > 0 ? 1 : 0);
    LobbyPlayers[0].playerId = 0;
    LobbyPlayers[0].name[0] = 0;
    LobbyPlayers[0].progress = 0;
}

// "Player" in the language the program speaks (the player's own, on the
// machine that names itself or a peer) and the number, over the emptied
// name; no number for an id above 254.
static void generatedName(char16_t* name, uint32_t units, uint32_t playerId) {
    char16_t* word = nullptr;
    std::u16string text = u"Player";
    if (TextResource_Lookup(kCaptionPlayerWord, &word) && word != nullptr && word[0] != 0) text = word;
    // Id 0 gives " 1" and id 254 gives " 255"; id 255 gets the bare word.
    if (playerId < 255) {
        char digits[16];
        std::snprintf(digits, sizeof digits, " %u", playerId + 1);
        text.append(digits, digits + std::strlen(digits));
    }
    // No terminator is written: the caller has zeroed the field, and the loop leaves its last unit
    // alone.
    for (uint32_t i = 0; i < text.size() && i + 1 < units; ++i) name[i] = text[i];
}

bool NetPlayerName_Sanitize(char16_t* name, uint32_t units) {
    if (units == 0) return false;
    uint32_t out = 0;
    bool printable = false;
    // Compacts in place: out never passes i, so no unit is overwritten before it is read, and one
    // unit stays free for the terminator.
    for (uint32_t i = 0; i < units && name[i] != 0 && out + 1 < units; ++i) {
        const char16_t unit = name[i];
        if (RichText_IsCommand(unit)) {
            // The loop's own ++i steps over the command unit. A command at index 3 with two data
            // units sets i to 5, and reading resumes at 6.
            i += RichText_DataUnits(unit);
            continue;
        }
        if (unit < 32) continue;
        printable = printable || unit != u' ';
        name[out++] = unit;
    }
    // Zeroing the whole tail terminates the name and wipes leftovers of the longer text.
    std::memset(name + out, 0, sizeof(char16_t) * (units - out));
    return printable;
}

// Nothing but blanks before a terminator inside the field (or nothing at
// all): a name the player left blank, not a malformed one.
static bool blankName(const char16_t* name, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) {
        if (name[i] == 0) return true;
        if (name[i] != u' ') return false;
    }
    return false;
}

NetNameCleaning NetPlayerName_Clean(char16_t* name, uint32_t units, uint32_t playerId) {
    if (units == 0) return NetNameCleaning::Kept;
    char16_t original[64] = {};
    const uint32_t kept = units < 64 ? units : 64;
    std::memcpy(original, name, sizeof(char16_t) * kept);
    // Taken before sanitizing, which rewrites the field.
    const bool blank = blankName(name, units);
    if (!NetPlayerName_Sanitize(name, units)) {
        std::memset(name, 0, sizeof(char16_t) * units);
        generatedName(name, units, playerId);
    }
    // Tested first because the generated name has changed the field too. A name made only of
    // commands is not blank, so it also gets a generated name but reports Cleaned.
    if (blank) return NetNameCleaning::Blank;
    return std::memcmp(original, name, sizeof(char16_t) * kept) != 0 ? NetNameCleaning::Cleaned : NetNameCleaning::Kept;
}

void NetPlayerName_Default(char16_t* out, uint32_t units) {
    if (units < 2) return;
    const std::string user = OsProcess_UserName();
    // This counts the whole text, not what fitted: 25 characters for a 20-unit field are logged as
    // cut to 19.
    const uint32_t characters = NetPlayerName_FromUtf8(user, out, units);
    if (characters > units - 1) {
        Log_Write("network: the system user's name \"%s\" has %u characters, more than a name holds; cut to its "
                  "first %u, \"%ls\"",
                  user.c_str(), characters, units - 1, out);
    }
    if (out[0] == 0) out[0] = u' ';
}

uint32_t NetPlayerName_FromUtf8(const std::string& text, char16_t* out, uint32_t units) {
    if (units == 0) return 0;
    std::memset(out, 0, sizeof(char16_t) * units);
    // Every character is a byte at least: room for all of them, to count them.
    std::u16string all(text.size() + 1, u'\0');
    const uint32_t n = Text_Utf8ToFontText(text.data(), text.size(), all.data(), static_cast<uint32_t>(all.size()), u'?');
    // Control characters become '?' here because the sanitizer would silently drop them.
    for (uint32_t i = 0; i < n && i + 1 < units; ++i) out[i] = all[i] < 32 ? u'?' : all[i];
    NetPlayerName_Sanitize(out, units);
    return n;
}

std::string NetAddress_Text(const NetPeerAddress& address) {
    uint8_t bytes[4];
    // Bytes are printed in memory order, with no byte swap.
    std::memcpy(bytes, &address.address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
