// The bits of the network mode word (NetModeFlags in net/commands.h) and
// the tests of a mode value. Layers below net/ read the word through their
// slots and test the value with these; net/ and the pages above it use the
// NetMode_ tests of net/commands.h, which read NetModeFlags itself.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNetModeClient = 1u;  // this peer joined a session
inline constexpr uint32_t kNetModeHost = 2u;    // this peer hosts a session
inline constexpr uint32_t kNetModeNetworked = kNetModeClient | kNetModeHost;

constexpr bool NetMode_IsClient(uint32_t mode) { return (mode & kNetModeClient) != 0; }
constexpr bool NetMode_IsHost(uint32_t mode) { return (mode & kNetModeHost) != 0; }
// Client or host: any network game; false in a local game.
constexpr bool NetMode_Networked(uint32_t mode) { return (mode & kNetModeNetworked) != 0; }
