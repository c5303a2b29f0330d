// Winsock 1.1 on BSD sockets: the built-in "WSOCK32" module's functions.
#include "os/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The 16-byte address the engine passes is the system's sockaddr_in.
static_assert(sizeof(sockaddr_in) == 16);
// Wsock_bind, Wsock_sendto and Wsock_recvfrom copy whole addresses with memcpy, so a different
// layout must stop the build rather than misplace the port or address.
static_assert(offsetof(sockaddr_in, sin_family) == 0);
static_assert(offsetof(sockaddr_in, sin_port) == 2);
static_assert(offsetof(sockaddr_in, sin_addr) == 4);
static_assert(sizeof(in_addr) == 4);

// Kept per thread and holds errno numbers. A successful call does not clear it, so it means
// something only right after a failure.
static thread_local int32_t lastError;

// Takes the first IPv4 result, in network byte order. On failure `*address` is left as it was.
static bool lookupHostWithResolver(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

OsHostLookupFn OsWinsockHook_LookupHost = lookupHostWithResolver;

// Must run directly after the failing system call, before anything else can change errno.
static int32_t fail() {
    lastError = errno;
    return -1;
}

// A value past the int range becomes -1, which the system call rejects with EBADF. A plain cast
// could hit a real descriptor: 0x100000003 would turn into 3.
static int descriptorOf(uintptr_t s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

// Only IPv4 addresses of exactly the 16-byte form are taken.
static bool readAddress(const void* address, int32_t length, sockaddr_in* out) {
    if (address == nullptr || length < static_cast<int32_t>(sizeof(sockaddr_in))) return false;
    memcpy(out, address, sizeof(sockaddr_in));
    return out->sin_family == AF_INET;
}

uintptr_t Wsock_socket(int32_t family, int32_t type, int32_t protocol) {
    // Only UDP over IPv4 is offered: type 2 is SOCK_DGRAM, protocol 17 is UDP, and 0 leaves the
    // choice to the system.
    if (family != AF_INET || type != 2 || (protocol != 17 && protocol != 0)) {
        lastError = EAFNOSUPPORT;
        return kOsInvalidSocket;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        lastError = errno;
        return kOsInvalidSocket;
    }
    return static_cast<uintptr_t>(fd);
}

int32_t Wsock_bind(uintptr_t s, const void* address, int32_t length) {
    sockaddr_in in{};
    if (!readAddress(address, length, &in)) {
        lastError = EINVAL;
        return -1;
    }
    return ::bind(descriptorOf(s), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : fail();
}

int32_t Wsock_closesocket(uintptr_t s) { return ::close(descriptorOf(s)) == 0 ? 0 : fail(); }

uint16_t Wsock_htons(uint16_t value) { return htons(value); }

uint32_t Wsock_inet_addr(const char* text) {
    in_addr address{};
    if (text == nullptr || inet_aton(text, &address) == 0) return 0xFFFFFFFFu;
    return address.s_addr;
}

char* Wsock_inet_ntoa(uint32_t address) {
    static thread_local char text[16];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

int32_t Wsock_ioctlsocket(uintptr_t s, int32_t command, uint32_t* value) {
    if (command != static_cast<int32_t>(0x8004667Eu) || value == nullptr) {
        lastError = EINVAL;
        return -1;
    }
    int fd = descriptorOf(s);
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return fail();
    flags = *value != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : fail();
}

int32_t Wsock_recvfrom(uintptr_t s, char* buffer, int32_t length, int32_t flags, void* from, int32_t* fromLength) {
    if (length < 0 || flags != 0) {
        lastError = EINVAL;
        return -1;
    }
    sockaddr_in in{};
    socklen_t inLength = sizeof in;
    // MSG_TRUNC: the datagram's real length, so that truncation is seen.
    ssize_t got = ::recvfrom(descriptorOf(s), buffer, static_cast<size_t>(length), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&in), &inLength);
    if (got < 0) return fail();
    // The sender is handed over before the size check, so the caller learns it for an oversized
    // datagram too.
    if (from != nullptr && fromLength != nullptr && *fromLength >= static_cast<int32_t>(sizeof in)) {
        memcpy(from, &in, sizeof in);
        *fromLength = sizeof in;
    }
    // A 600-byte datagram read with a length of 512 gives `got` 600: the buffer holds the first
    // 512 bytes, the rest is lost, and the call fails with EMSGSIZE.
    if (got > length) {
        lastError = EMSGSIZE;
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t Wsock_sendto(uintptr_t s, const char* data, int32_t length, int32_t flags, const void* to, int32_t toLength) {
    sockaddr_in in{};
    if (length < 0 || flags != 0 || !readAddress(to, toLength, &in)) {
        lastError = EINVAL;
        return -1;
    }
    ssize_t sent = ::sendto(descriptorOf(s), data, static_cast<size_t>(length), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&in), sizeof in);
    return sent < 0 ? fail() : static_cast<int32_t>(sent);
}

// Takes the Winsock numbers for the broadcast option and passes on the system's own constants,
// which differ on Linux.
int32_t Wsock_setsockopt(uintptr_t s, int32_t level, int32_t name, const char* value, int32_t length) {
    if (level != 0xFFFF || name != 0x20 || value == nullptr || length < 1) {
        lastError = ENOPROTOOPT;
        return -1;
    }
    int on = 0;
    // The value may be shorter than an int, so `on` starts at zero and takes at most four bytes;
    // any nonzero result becomes 1.
    memcpy(&on, value, length >= 4 ? 4 : static_cast<size_t>(length));
    on = on != 0 ? 1 : 0;
    return ::setsockopt(descriptorOf(s), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? 0 : fail();
}

// The entry and all it points to are per-thread statics: the caller must not free them, and the
// thread's next successful lookup overwrites them.
OsHostEntry* Wsock_gethostbyname(const char* name) {
    static thread_local uint32_t address;
    static thread_local char* addressList[2];
    static thread_local char* aliasList[1];
    static thread_local char nameCopy[256];
    static thread_local OsHostEntry entry;
    if (name == nullptr || OsWinsockHook_LookupHost == nullptr || !OsWinsockHook_LookupHost(name, &address)) {
        lastError = ENOENT;
        return nullptr;
    }
    snprintf(nameCopy, sizeof nameCopy, "%s", name);
    addressList[0] = reinterpret_cast<char*>(&address);
    addressList[1] = nullptr;
    aliasList[0] = nullptr;
    entry = {nameCopy, aliasList, AF_INET, 4, addressList};
    return &entry;
}

int32_t Wsock_WSACleanup() { return 0; }

int32_t Wsock_WSAGetLastError() { return lastError; }

// The major version is the low byte, so 0x0101 is accepted and 0x0200 gets 10092. The error is
// returned directly and lastError stays untouched. `data` must have room for kOsWsaDataBytes and
// is filled even on refusal.
int32_t Wsock_WSAStartup(uint16_t version, void* data) {
    if (data != nullptr) memset(data, 0, kOsWsaDataBytes);
    if (data != nullptr) memcpy(data, &version, sizeof version);
    return (version & 0xFF) >= 1 ? 0 : 10092;  // WSAVERNOTSUPPORTED
}
