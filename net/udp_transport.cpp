// The UDP transport on the Winsock functions of the "WSOCK32" module.
#include "net/udp_transport.h"

#include "net/packet.h"

#include <netinet/in.h>
#undef htons  // a macro in the system header; here it names the imported function

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "data/text_resource.h"
#include "net/commands.h"
#include "os/winsock.h"

// NetPeerAddress is passed to the socket functions as it is.
static_assert(sizeof(NetPeerAddress) == sizeof(sockaddr_in));
static_assert(offsetof(NetPeerAddress, port) == offsetof(sockaddr_in, sin_port));
static_assert(offsetof(NetPeerAddress, address) == offsetof(sockaddr_in, sin_addr));

uint32_t NetTransportKindCount;

namespace {

using SocketFn = uintptr_t (*)(int32_t, int32_t, int32_t);
using BindFn = int32_t (*)(uintptr_t, const void*, int32_t);
using CloseSocketFn = int32_t (*)(uintptr_t);
using HtonsFn = uint16_t (*)(uint16_t);
using InetAddrFn = uint32_t (*)(const char*);
using InetNtoaFn = char* (*)(uint32_t);
using IoctlSocketFn = int32_t (*)(uintptr_t, int32_t, uint32_t*);
using RecvFromFn = int32_t (*)(uintptr_t, char*, int32_t, int32_t, void*, int32_t*);
using SendToFn = int32_t (*)(uintptr_t, const char*, int32_t, int32_t, const void*, int32_t);
using SetSockOptFn = int32_t (*)(uintptr_t, int32_t, int32_t, const char*, int32_t);
using GetHostByNameFn = OsHostEntry* (*)(const char*);
using WsaCleanupFn = int32_t (*)();
using WsaGetLastErrorFn = int32_t (*)();
using WsaStartupFn = int32_t (*)(uint16_t, void*);

// The fourteen imports, in the order they are resolved.
struct WinsockImports {
    BindFn bind;
    CloseSocketFn closesocket;
    HtonsFn htons;
    InetAddrFn inet_addr;
    InetNtoaFn inet_ntoa;
    IoctlSocketFn ioctlsocket;
    RecvFromFn recvfrom;
    SendToFn sendto;
    SetSockOptFn setsockopt;
    SocketFn socket;
    GetHostByNameFn gethostbyname;
    WsaCleanupFn WSACleanup;
    WsaGetLastErrorFn WSAGetLastError;
    WsaStartupFn WSAStartup;
};

const char* const kImportNames[14] = {
    "bind",       "closesocket", "htons",  "inet_addr",     "inet_ntoa",  "ioctlsocket",     "recvfrom",
    "sendto",     "setsockopt",  "socket", "gethostbyname", "WSACleanup", "WSAGetLastError", "WSAStartup",
};

constexpr int kEmsgSize = 90;  // the error recvfrom gives for a datagram that did not fit
constexpr uint32_t kDatagramUnit = 32;
constexpr uint32_t kSkippedDatagramLimit = 256;  // dropped datagrams one Receive reads at most

}  // namespace

static WinsockImports ws;
static bool winsockStarted;
// The open socket, -1 when none; Close exchanges it. Send and Receive count
// themselves in callsInFlight around their use of the handle, and Close waits
// for that count to drop before it closes: the system reuses a closed
// descriptor number at once, so a late sendto could reach another socket.
static std::atomic<intptr_t> openSocket{-1};
static std::atomic<int32_t> callsInFlight{0};
static NetPeerAddress boundAddress;
static NetPeerAddress broadcastAddress;
static std::atomic<bool> boundToAddressLogged{false};

static void noteLastSocketError() {
    ErrorDetail_SetAscii(1, "");
    char digits[16];
    snprintf(digits, sizeof digits, "%d", ws.WSAGetLastError != nullptr ? ws.WSAGetLastError() : 0);
    ErrorDetail_SetAscii(0, digits);
}

const char* UdpTransport_OpenRemedy(int32_t code, bool german) {
    switch (code) {
    case 13:
        return german ? "UDP-Port %u ist privilegierten Programmen vorbehalten: Gib dem Programm die F\xC3\xA4higkeit "
                        "CAP_NET_BIND_SERVICE (sudo setcap cap_net_bind_service=+ep auf die Programmdatei) oder senke "
                        "net.ipv4.ip_unprivileged_port_start auf %u."
                      : "UDP port %u is reserved for privileged programs: give the program the capability "
                        "CAP_NET_BIND_SERVICE (sudo setcap cap_net_bind_service=+ep on the program file) or lower "
                        "net.ipv4.ip_unprivileged_port_start to %u.";
    case 98:
        return german ? "UDP-Port %u wird schon von einem anderen Programm benutzt (einer zweiten Kopie des Spiels?): "
                        "Beende es oder gib jeder Kopie eine eigene Adresse mit -IP=\"Adresse\"."
                      : "UDP port %u is already in use by another program (another copy of the game?): end it, or "
                        "give each copy an address of its own with -IP=\"address\".";
    case 99:
        return german ? "UDP-Port %u kann nicht gebunden werden: Die Adresse von -IP= geh\xC3\xB6rt nicht zu diesem "
                        "Rechner."
                      : "UDP port %u cannot be bound: the address given with -IP= is not one of this computer's.";
    default:
        return german ? "UDP-Port %u konnte nicht ge\xC3\xB6" "ffnet werden." : "UDP port %u could not be opened.";
    }
}

// The remedy for a failed Open in the error detail texts: 0 the socket
// error, 1 the port and what to do, in the texts' language; the log gets the
// box's line in English.
static void reportOpenFailure(int32_t code, uint32_t port) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d", code);
    ErrorDetail_SetAscii(0, digits);
    char remedy[320];
    snprintf(remedy, sizeof remedy, UdpTransport_OpenRemedy(code, false), port, port);
    Log_Write("network: the network could not be opened (socket error %d). %s", code, remedy);
    snprintf(remedy, sizeof remedy, UdpTransport_OpenRemedy(code, TextLanguage_IsGerman()), port, port);
    // UTF-8 into the UTF-16 detail text.
    char16_t wide[kErrorDetailUnits] = {};
    Text_Utf8ToWide(remedy, strlen(remedy), wide, kErrorDetailUnits, u'?');
    ErrorDetail_SetWide(1, wide);
}

uint32_t UdpTransport_Load() {
    NetCommandTables_WriteStartupLog();
    void* module = DllImports_LoadLibrary("WSOCK32");
    if (module == nullptr) return kErrorImportModuleNotLoadable;
    void* found[14] = {};
    for (int i = 0; i < 14; ++i) {
        uint32_t error = DllImports_GetProcAddress(&found[i], module, kImportNames[i]);
        if (error != 0) return error;
    }
    WinsockImports imports{};
    static_assert(sizeof imports == sizeof found);
    memcpy(&imports, found, sizeof imports);
    ws = imports;
    uint8_t data[kOsWsaDataBytes];
    int32_t started = ws.WSAStartup(0x0101, data);
    if (started != 0) return static_cast<uint32_t>(started);
    winsockStarted = true;
    NetTransportKindCount = 1;
    NetTransportSlots = {UdpTransport_Send,  UdpTransport_Receive, UdpTransport_AddressToText,
                         UdpTransport_ResolveAddress, UdpTransport_Close, UdpTransport_Open,
                         UdpTransport_Shutdown, UdpTransport_Initialise};
    return 0;
}

void UdpTransport_Unload() {
    if (winsockStarted && ws.WSACleanup != nullptr) ws.WSACleanup();
    winsockStarted = false;
}

uint32_t NetTransport_Start(uint32_t kind) {
    uint32_t error = NetTransportSlots.Initialise(kind);
    if (error != 0) return error;
    error = NetTransportSlots.Open(kNetSessionPort);
    if (error != 0) {
        NetTransportSlots.Shutdown();
        return error;
    }
    return 0;
}

void UdpTransport_FailWithSocketError(intptr_t socket) {
    noteLastSocketError();
    if (socket != -1) ws.closesocket(static_cast<uintptr_t>(socket));
}

// The address of the option IP="text": only a value in double quotes that
// end the option counts; a dotted address or a host name. 0 (any) otherwise.
static uint32_t localAddressFromCommandLine() {
    const char* option = CommandLineHook_FindOption != nullptr ? CommandLineHook_FindOption(3, "IP=") : nullptr;
    if (option == nullptr || option[3] != '"') return 0;
    const char* text = option + 4;
    size_t length = strlen(text);
    if (length < 2 || text[length - 1] != '"') return 0;
    char value[256];
    if (length - 1 >= sizeof value) return 0;
    memcpy(value, text, length - 1);
    value[length - 1] = '\0';
    if (memchr(value, '"', length - 1) != nullptr) return 0;
    uint32_t address = ws.inet_addr(value);
    if (address != 0xFFFFFFFFu) return address;
    OsHostEntry* host = ws.gethostbyname(value);
    if (host == nullptr || host->addresses == nullptr || host->addresses[0] == nullptr) return 0;
    memcpy(&address, host->addresses[0], 4);
    return address;
}

uint32_t UdpTransport_Open(uint32_t port) {
    // A socket still open from an earlier Open is closed first, so that none
    // leaks and the new one can bind the same port.
    UdpTransport_Close();
    uintptr_t s = ws.socket(2, 2, 17);
    if (s == kOsInvalidSocket) {
        reportOpenFailure(ws.WSAGetLastError != nullptr ? ws.WSAGetLastError() : 0, port);
        return kErrorSocket;
    }
    intptr_t handle = static_cast<intptr_t>(s);
    uint32_t local = localAddressFromCommandLine();
    uint16_t networkPort = ws.htons(static_cast<uint16_t>(port));
    boundAddress = {2, networkPort, local, {}};
    broadcastAddress = {2, networkPort, 0xFFFFFFFFu, {}};
    if (ws.bind(s, &boundAddress, 16) != 0) {
        const int32_t code = ws.WSAGetLastError();
        UdpTransport_FailWithSocketError(handle);
        reportOpenFailure(code, port);
        return kErrorSocket;
    }
    uint32_t on = 1;
    if (ws.setsockopt(s, 0xFFFF, 0x20, reinterpret_cast<const char*>(&on), 4) != 0 ||
        ws.ioctlsocket(s, static_cast<int32_t>(0x8004667Eu), &on) != 0) {
        const int32_t code = ws.WSAGetLastError();
        UdpTransport_FailWithSocketError(handle);
        reportOpenFailure(code, port);
        return kErrorSocket;
    }
    if (local != 0 && !boundToAddressLogged.exchange(true)) {
        Log_Write("network: the socket is bound to %s; this system delivers no broadcasts to it, so sessions "
                  "are found only by typed address",
                  ws.inet_ntoa(local));
    }
    openSocket.store(handle);
    return 0;
}

void UdpTransport_Close() {
    intptr_t old = openSocket.exchange(-1);
    if (old == -1) return;
    while (callsInFlight.load() != 0) std::this_thread::yield();
    ws.closesocket(static_cast<uintptr_t>(old));
}

void UdpTransport_Shutdown() {}

uint32_t UdpTransport_Initialise(uint32_t) { return 0; }

namespace {
// Counts a Send or Receive as in flight while it uses the handle.
struct CallInFlight {
    CallInFlight() { callsInFlight.fetch_add(1); }
    ~CallInFlight() { callsInFlight.fetch_sub(1); }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;
};
}  // namespace

uint32_t UdpTransport_Send(const NetPeerAddress* peer, uint32_t length, const void* data) {
    CallInFlight call;
    intptr_t s = openSocket.load();
    if (s == -1) return 1;
    int32_t sent = ws.sendto(static_cast<uintptr_t>(s), static_cast<const char*>(data), static_cast<int32_t>(length),
                             0, peer, 16);
    if (sent < 0) {
        noteLastSocketError();
        return 0;
    }
    return 1;
}

bool UdpTransport_Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
    CallInFlight call;
    intptr_t s = openSocket.load();
    if (s == -1) return false;
    auto* bytes = static_cast<char*>(buffer);
    // Datagrams come in whole 32-byte units up to the capacity; anything else
    // (empty, cut, oversized) is dropped and the next one read. At most
    // kSkippedDatagramLimit are dropped in one call: a flood of junk must not
    // hold the timer thread this runs on, which the UI timer shares.
    for (uint32_t skipped = 0; skipped < kSkippedDatagramLimit; ++skipped) {
        int32_t fromLength = 16;
        int32_t got = ws.recvfrom(static_cast<uintptr_t>(s), bytes, static_cast<int32_t>(capacity), 0, peer,
                                  &fromLength);
        if (got < 0) {
            if (ws.WSAGetLastError() == kEmsgSize) continue;
            return false;
        }
        uint32_t length = static_cast<uint32_t>(got);
        if (length == 0 || length % kDatagramUnit != 0) continue;
        if (length < capacity) memset(bytes + length, 0, capacity - length);
        NetTransportReceivedLength.store(length);
        return true;
    }
    return false;
}

// The rich text flattened to 8-bit text: units below 256 become bytes,
// higher units are dropped; false when it does not fit.
static bool flattenToBytes(uint32_t capacity, char* out, const char16_t* text) {
    uint32_t n = 0;
    for (; text != nullptr && *text != 0; ++text) {
        if (*text >= 256) continue;
        if (n + 1 >= capacity) return false;
        out[n++] = static_cast<char>(*text);
    }
    out[n] = '\0';
    return true;
}

uint32_t UdpTransport_ResolveAddress(NetPeerAddress* peer, const char16_t* text) {
    char name[256];
    if (!flattenToBytes(sizeof name, name, text)) return 1;
    uint32_t address = 0xFFFFFFFFu;
    if (name[0] != '\0') {
        address = ws.inet_addr(name);
        if (address == 0xFFFFFFFFu) {
            OsHostEntry* host = ws.gethostbyname(name);
            if (host == nullptr || host->addresses == nullptr || host->addresses[0] == nullptr) return 1;
            memcpy(&address, host->addresses[0], 4);
        }
    }
    *peer = {boundAddress.family, boundAddress.port, address, {}};
    return 0;
}

void UdpTransport_AddressToText(char16_t* text, const NetPeerAddress* peer) {
    const char* narrow = ws.inet_ntoa(peer->address);
    if (narrow == nullptr) {
        text[0] = 0;
        return;
    }
    int i = 0;
    for (; narrow[i] != '\0' && i < 255; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
    text[i] = 0;
}

const NetPeerAddress* UdpTransport_BoundAddress() { return &boundAddress; }
const NetPeerAddress* UdpTransport_BroadcastAddress() { return &broadcastAddress; }
