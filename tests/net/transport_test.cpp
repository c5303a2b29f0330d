// The transport slots and the UDP transport, on loopback only.
#include "net/udp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/errors.h"
#include "data/text_resource.h"
#include "os/modules.h"
#include "os/winsock.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/net_support.h"

namespace {

// A plain UDP socket on 127.0.0.1 and a free high port.
struct PlainSocket {
    int fd = -1;
    uint16_t port = 0;
    PlainSocket() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
        socklen_t length = sizeof in;
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
        port = ntohs(in.sin_port);
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~PlainSocket() { close(fd); }
    void SendTo(uint16_t to, const void* data, size_t size) const {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(to);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&in), sizeof in);
    }
    ssize_t Read(void* buffer, size_t size) const { return recv(fd, buffer, size, 0); }
};

// A UDP port nothing listens on right now.
uint16_t FreePort() {
    PlainSocket probe;
    return probe.port;
}

NetPeerAddress LoopbackPeer(uint16_t port) { return {2, htons(port), htonl(INADDR_LOOPBACK), {}}; }

// Lets the UDP socket of this process bound to `port` queue `bytes` (the
// default queue holds only about 256 small datagrams); false when none is found.
bool WidenReceiveQueue(uint16_t port, int bytes) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in in{};
        socklen_t length = sizeof in;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0 || in.sin_family != AF_INET ||
            ntohs(in.sin_port) != port || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_DGRAM) {
            continue;
        }
        return setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0 ||
               setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
    }
    return false;
}

bool LookUpTestHosts(const char* name, uint32_t* address) {
    if (strcmp(name, "testhost") != 0) return false;
    *address = inet_addr("127.0.0.2");
    return true;
}

class TransportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DllImports_InitTable();
        ASSERT_EQ(DllImports_Resolve(), 0u);
        NetTransportSlots = NetTransportStubs;
        OsWinsockHook_LookupHost = LookUpTestHosts;
        CommandLine_ParseText("qorvane");
    }
    void TearDown() override {
        NetTransportSlots.Close();
        UdpTransport_Unload();
        NetTransportSlots = NetTransportStubs;
        OsModule_HideExport(nullptr, nullptr);
        CommandLine_ParseText("qorvane");
    }
    void Load() { ASSERT_EQ(UdpTransport_Load(), 0u); }
};

TEST_F(TransportFixture, StubsAndStartWithoutTransport) {
    static int shutdowns;
    shutdowns = 0;
    NetTransportSlots.Shutdown = [] { ++shutdowns; };
    EXPECT_EQ(NetTransport_Start(0), 43u);
    EXPECT_EQ(shutdowns, 0);
    NetPeerAddress peer{};
    char16_t text[4] = {'x', 0};
    uint8_t buffer[32];
    EXPECT_EQ(NetTransportSlots.Send(&peer, 32, buffer), 1u);
    EXPECT_FALSE(NetTransportSlots.Receive(&peer, 32, buffer));
    NetTransportSlots.AddressToText(text, &peer);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(NetTransportSlots.ResolveAddress(&peer, u"127.0.0.1"), 1u);
    EXPECT_EQ(NetTransportSlots.Open(929), 43u);
}

TEST_F(TransportFixture, AMissingExportGives16AndKeepsTheStubs) {
    OsModule_HideExport("WSOCK32", "recvfrom");
    EXPECT_EQ(UdpTransport_Load(), 16u);
    EXPECT_STREQ(ErrorDetail_Narrow(0), "recvfrom");
    EXPECT_EQ(NetTransportSlots.Open, NetTransportStub_Open);
    OsModule_HideExport(nullptr, nullptr);
    Load();
    EXPECT_EQ(NetTransportSlots.Open, UdpTransport_Open);
    EXPECT_EQ(NetTransportKindCount, 1u);
}

// Every load lists WSOCK32 under one entry: twenty load/unload cycles in one
// process neither fill the 16-entry module list nor stop loading.
TEST_F(TransportFixture, RepeatedLoadsReuseTheModuleEntry) {
    Load();
    const uint32_t listed = LoadedModuleCount;
    void* module = OsModule_GetHandle("WSOCK32");
    for (int cycle = 0; cycle < 20; ++cycle) {
        UdpTransport_Unload();
        ASSERT_EQ(UdpTransport_Load(), 0u) << "cycle " << cycle;
        EXPECT_EQ(LoadedModuleCount, listed) << "cycle " << cycle;
    }
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), module);
    EXPECT_EQ(NetTransportSlots.Open, UdpTransport_Open);
}

TEST_F(TransportFixture, LoopbackRoundTripAndDatagramRules) {
    Load();
    PlainSocket plain;
    const uint16_t port = FreePort();
    ASSERT_EQ(NetTransportSlots.Open(port), 0u);
    EXPECT_EQ(UdpTransport_BoundAddress()->address, 0u);
    EXPECT_EQ(UdpTransport_BroadcastAddress()->address, 0xFFFFFFFFu);
    EXPECT_EQ(UdpTransport_BroadcastAddress()->port, htons(port));

    uint8_t big[300];
    memset(big, 0x5A, sizeof big);
    for (size_t size : {0, 31, 33, 257, 300}) plain.SendTo(port, big, size);
    uint8_t good[64];
    for (int i = 0; i < 64; ++i) good[i] = static_cast<uint8_t>(i + 1);
    plain.SendTo(port, good, 64);
    usleep(20000);
    uint8_t buffer[256];
    memset(buffer, 0xEE, sizeof buffer);
    NetPeerAddress from{};
    ASSERT_TRUE(NetTransportSlots.Receive(&from, 256, buffer));
    EXPECT_EQ(memcmp(buffer, good, 64), 0);
    for (int i = 64; i < 256; ++i) ASSERT_EQ(buffer[i], 0) << i;  // no older bytes stay
    EXPECT_EQ(from.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(from.port, htons(plain.port));
    EXPECT_FALSE(NetTransportSlots.Receive(&from, 256, buffer));  // empty

    // A full 256-byte datagram and the answer to its sender.
    plain.SendTo(port, big, 256);
    usleep(20000);
    ASSERT_TRUE(NetTransportSlots.Receive(&from, 256, buffer));
    EXPECT_EQ(NetTransportSlots.Send(&from, 32, good), 1u);
    usleep(20000);
    uint8_t answer[64];
    EXPECT_EQ(plain.Read(answer, sizeof answer), 32);

    char16_t text[256];
    NetTransportSlots.AddressToText(text, &from);
    EXPECT_EQ(std::u16string(text), u"127.0.0.1");
    NetPeerAddress resolved{};
    ASSERT_EQ(NetTransportSlots.ResolveAddress(&resolved, u""), 0u);
    EXPECT_EQ(resolved.address, 0xFFFFFFFFu);
    EXPECT_EQ(resolved.port, htons(port));
    ASSERT_EQ(NetTransportSlots.ResolveAddress(&resolved, u"testhost"), 0u);
    EXPECT_EQ(resolved.address, inet_addr("127.0.0.2"));
    EXPECT_EQ(NetTransportSlots.ResolveAddress(&resolved, u"nohost"), 1u);

    // A flood of junk: one Receive drops at most 256 datagrams, then answers
    // false; the next one goes on where it stopped.
    ASSERT_TRUE(WidenReceiveQueue(port, 1 << 20));
    for (int i = 0; i < 300; ++i) plain.SendTo(port, big, i % 2 == 0 ? 0 : 31);
    plain.SendTo(port, good, 64);
    usleep(20000);
    EXPECT_FALSE(NetTransportSlots.Receive(&from, 256, buffer));
    ASSERT_TRUE(NetTransportSlots.Receive(&from, 256, buffer));
    EXPECT_EQ(memcmp(buffer, good, 64), 0);
    EXPECT_FALSE(NetTransportSlots.Receive(&from, 256, buffer));

    // Open while open closes the old socket first and binds the same port again.
    ASSERT_EQ(NetTransportSlots.Open(port), 0u);
    plain.SendTo(port, good, 32);
    usleep(20000);
    ASSERT_TRUE(NetTransportSlots.Receive(&from, 256, buffer));
    EXPECT_EQ(memcmp(buffer, good, 32), 0);

    // Send after Close succeeds and sends nothing; Close twice is harmless.
    NetTransportSlots.Close();
    NetPeerAddress to = LoopbackPeer(plain.port);
    EXPECT_EQ(NetTransportSlots.Send(&to, 32, good), 1u);
    EXPECT_FALSE(NetTransportSlots.Receive(&from, 256, buffer));
    NetTransportSlots.Close();
    usleep(20000);
    EXPECT_LT(plain.Read(answer, sizeof answer), 0);
}

TEST_F(TransportFixture, CommandLineAddressBinding) {
    Load();
    struct Case {
        const char* commandLine;
        const char* bound;
    };
    const Case cases[] = {
        {"qorvane -IP=\"127.0.0.2\"", "127.0.0.2"},
        {"qorvane -IP=127.0.0.2", "0.0.0.0"},
        {"qorvane -IP=\"127.0.0.2", "0.0.0.0"},
        // One quote only: the value is not taken, neither without its last
        // character nor from its second character on.
        {"qorvane -IP=\"127.0.0.22", "0.0.0.0"},
        {"qorvane -IP=x127.0.0.2\"", "0.0.0.0"},
        {"qorvane -IP=\"", "0.0.0.0"},
        {"qorvane -IP=\"testhost\"", "127.0.0.2"},
        {"qorvane -IP=\"nohost\"", "0.0.0.0"},
        {"qorvane", "0.0.0.0"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CommandLine_ParseText(c.commandLine);
        const uint16_t port = FreePort();
        ASSERT_EQ(NetTransportSlots.Open(port), 0u);
        in_addr bound{UdpTransport_BoundAddress()->address};
        EXPECT_STREQ(inet_ntoa(bound), c.bound);
        // The socket answers on the address it is bound to.
        PlainSocket plain;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr(strcmp(c.bound, "0.0.0.0") == 0 ? "127.0.0.1" : c.bound);
        uint8_t data[32] = {1};
        sendto(plain.fd, data, 32, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        usleep(10000);
        NetPeerAddress from{};
        uint8_t buffer[256];
        EXPECT_TRUE(NetTransportSlots.Receive(&from, 256, buffer));
        NetTransportSlots.Close();
    }
    EXPECT_EQ(log.CountStartingWith("network: the socket is bound to 127.0.0.2;"), 1u);
}

// A thread sends without pause while the main thread reopens the transport
// and makes TCP connections in between; the descriptor numbers the transport
// gives up are reused by those connections at once, and none of them may see
// a datagram's bytes.
TEST_F(TransportFixture, SendingWhileReopeningNeverReachesAnotherSocket) {
    Load();
    PlainSocket sink;
    const uint16_t port = FreePort();
    ASSERT_EQ(NetTransportSlots.Open(port), 0u);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    socklen_t length = sizeof in;
    getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length);
    listen(listener, 64);

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        NetPeerAddress to = LoopbackPeer(sink.port);
        uint8_t data[32];
        memset(data, 0x77, sizeof data);
        while (!stop.load()) NetTransportSlots.Send(&to, 32, data);
    });
    size_t leaked = 0;
    for (int round = 0; round < 200; ++round) {
        NetTransportSlots.Close();
        int client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&in), sizeof in);
        int server = accept(listener, nullptr, nullptr);
        fcntl(server, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(NetTransportSlots.Open(port), 0u);
        char byte[64];
        ssize_t got = recv(server, byte, sizeof byte, 0);
        if (got > 0) leaked += static_cast<size_t>(got);
        close(server);
        close(client);
    }
    stop = true;
    sender.join();
    close(listener);
    EXPECT_EQ(leaked, 0u);
}

bool LowPortsOpenToEveryone() {
    std::ifstream file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    unsigned start = 1024;
    file >> start;
    return start <= 929;
}

// The box's detail texts and the log line of a failed open on `port` with
// socket error `code`: 0 when they name the port and its remedy alike.
int ExpectOpenFailure(LogCapture& log, int32_t code, uint32_t port) {
    char remedy[320];
    snprintf(remedy, sizeof remedy, UdpTransport_OpenRemedy(code, false), port, port);
    if (strcmp(ErrorDetail_Narrow(0), std::to_string(code).c_str()) != 0) return 2;
    if (strcmp(ErrorDetail_Narrow(1), remedy) != 0) return 3;
    if (std::string(remedy).find("UDP port " + std::to_string(port)) != 0) return 4;
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string line = "network: the network could not be opened (socket error " + std::to_string(code) + "). " + remedy;
#pragma GCC diagnostic pop
    if (!log.Has(line)) return 5;
    return 0;
}

// 0 when starting the network as it stands fails with 42, "13" and the port's remedy.
int StartRefused() {
    LogCapture log;
    if (NetTransport_Start(0) != 42u) return 1;
    return ExpectOpenFailure(log, 13, 929);
}

// A port another program holds: socket error 98, the port and its remedy in
// the box and the log alike.
TEST_F(TransportFixture, APortInUseGives42WithThePortAndItsRemedy) {
    Load();
    PlainSocket holder;
    LogCapture log;
    EXPECT_EQ(NetTransportSlots.Open(holder.port), 42u);
    EXPECT_EQ(ExpectOpenFailure(log, 98, holder.port), 0) << ErrorDetail_Narrow(0) << " " << ErrorDetail_Narrow(1);
    EXPECT_NE(std::string(ErrorDetail_Narrow(1)).find("-IP="), std::string::npos);
}

// No socket to be had (every descriptor the process may hold in use, in a
// child process): any other socket error gives the general remedy, and in
// German its umlaut arrives in the box's detail text as one unit.
TEST_F(TransportFixture, AnyOtherSocketErrorGivesTheGeneralRemedyInTheTextsLanguage) {
    Load();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TextLanguage_Select(kLanguageGerman);
        const int lowestFree = open("/dev/null", O_RDONLY);
        close(lowestFree);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(1);
        if (NetTransportSlots.Open(929) != 42u) _exit(2);
        if (std::u16string(ErrorDetailText[0]) != u"24") _exit(3);
        _exit(std::u16string(ErrorDetailText[1]) == u"UDP-Port 929 konnte nicht ge\u00F6" "ffnet werden." ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TransportFixture, RefusedSessionPortGives42WithTheErrorNumber) {
    if (LowPortsOpenToEveryone()) GTEST_SKIP() << "this system lets every user bind port 929";
    Load();
    EXPECT_EQ(ChildProcess_RunWithoutRoot(StartRefused), 0);
}

}  // namespace
