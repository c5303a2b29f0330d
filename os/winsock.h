// The Winsock 1.1 functions of the built-in module "WSOCK32", written on BSD
// sockets. The network layer reaches them only through the module loader
// (OsModule_GetProc on "WSOCK32"); their Windows signatures:
//   socket           uintptr_t (int32_t family, int32_t type, int32_t protocol)   ~0 on failure
//   bind             int32_t (uintptr_t s, const void* address, int32_t length)   0 or -1
//   closesocket      int32_t (uintptr_t s)
//   htons            uint16_t (uint16_t value)
//   inet_addr        uint32_t (const char* text)               0xFFFFFFFF when not a dotted address
//   inet_ntoa        char* (uint32_t address)                  a per-thread buffer
//   ioctlsocket      int32_t (uintptr_t s, int32_t command, uint32_t* value)  FIONBIO only
//   recvfrom         int32_t (uintptr_t s, char* buffer, int32_t length, int32_t flags,
//                             void* from, int32_t* fromLength)
//   sendto           int32_t (uintptr_t s, const char* data, int32_t length, int32_t flags,
//                             const void* to, int32_t toLength)
//   setsockopt       int32_t (uintptr_t s, int32_t level, int32_t name, const char* value,
//                             int32_t length)                  SOL_SOCKET 0xFFFF: SO_BROADCAST 0x20
//   gethostbyname    OsHostEntry* (const char* name)           null when unknown
//   WSACleanup       int32_t ()
//   WSAGetLastError  int32_t ()                                the thread's last error
//   WSAStartup       int32_t (uint16_t version, void* data)    0, data: 400 bytes
//
// Addresses are the 16-byte IPv4 form {family 2, port, address, 8 zeros}, both
// in network byte order. Error codes are the system's error numbers (EACCES is
// 13, EWOULDBLOCK 11). As Winsock does, recvfrom fails with EMSGSIZE when a
// datagram does not fit; the part that fits is in the buffer and the rest is
// lost.
#pragma once

#include <cstdint>

struct OsHostEntry {
    char* name;
    char** aliases;
    int16_t addressType;  // 2
    int16_t addressLength;  // 4
    char** addresses;  // null-terminated list of 4-byte addresses
};

inline constexpr uintptr_t kOsInvalidSocket = ~uintptr_t{0};
inline constexpr int32_t kOsWsaDataBytes = 400;

// Name lookup used by gethostbyname: true with the IPv4 address (network byte
// order) of a host name. The default asks the system's resolver; tests put a
// table of their own here so that no name service is asked.
using OsHostLookupFn = bool (*)(const char* name, uint32_t* address);
extern OsHostLookupFn OsWinsockHook_LookupHost;
