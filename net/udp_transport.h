// The UDP transport: the eight transport slots on Winsock 1.1 ("WSOCK32",
// loaded at run time through the module loader). The session port is UDP 929;
// datagrams are at most 256 bytes.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

inline constexpr uint32_t kNetSessionPort = 929;

// The number of connection kinds the network page offers: 1 once the UDP
// transport is installed, 0 before.
extern uint32_t NetTransportKindCount;

// Loads WSOCK32, resolves its fourteen functions, starts Winsock 1.1 and
// installs the UDP functions into NetTransportSlots: 0, 17 (module not
// loadable), 16 (function missing) or WSAStartup's code; on failure the stubs
// stay. Also writes the command tables' start-up lines, held until now.
uint32_t UdpTransport_Load();
// Ends Winsock when it was started.
void UdpTransport_Unload();
// Initialise(kind), then Open(929); Shutdown when Open fails. 0 on success.
uint32_t NetTransport_Start(uint32_t kind);

uint32_t UdpTransport_Send(const NetPeerAddress* peer, uint32_t length, const void* data);
// The next datagram of whole 32-byte units up to `capacity` (the rest of the
// buffer zeroed); others are dropped, at most 256 in one call, after which
// (or when none is waiting) the answer is false.
bool UdpTransport_Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer);
void UdpTransport_AddressToText(char16_t* text, const NetPeerAddress* peer);
uint32_t UdpTransport_ResolveAddress(NetPeerAddress* peer, const char16_t* text);
void UdpTransport_Close();
// Closes a socket still open, then binds a new one to `port`: 0, or 42 with
// the socket error in error detail text 0 and the port with its remedy in
// text 1 (the message box shows both); the log gets the same line.
uint32_t UdpTransport_Open(uint32_t port);
// The remedy for socket error `code` on opening a port, a printf format in
// UTF-8 taking the port twice: English, or German.
const char* UdpTransport_OpenRemedy(int32_t code, bool german);
void UdpTransport_Shutdown();
uint32_t UdpTransport_Initialise(uint32_t kind);
// The socket set-up failure path: the last socket error into the error detail
// text, the socket closed unless it is -1.
void UdpTransport_FailWithSocketError(intptr_t socket);

// The addresses Open filled: bound {2, port, local address or 0} and
// broadcast {2, port, 255.255.255.255}.
const NetPeerAddress* UdpTransport_BoundAddress();
const NetPeerAddress* UdpTransport_BroadcastAddress();
