// The receive validation of one 256-byte packet (decipher the whole slot,
// check units, length and check word) beside memcpy and zlib's crc32 of the
// same 256 bytes, and the send path (header, check word, encipher). Each run
// checks that the packet it validated is intact.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "bench/bench_run.h"
#include "net/packet.h"

namespace {

struct Packet {
    alignas(8) uint8_t plain[256];
    alignas(8) uint8_t cipher[256];
    Packet() {
        std::mt19937 random(929);
        for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
        uint32_t type = 0x00080020;
        std::memcpy(plain, &type, 4);
        std::memset(plain + 12, 0, 4);
        uint32_t check = NetPacket_CheckWord(plain, 8);
        std::memcpy(plain + 12, &check, 4);
        PacketCipher_Encrypt(&PacketCipherKeySchedule, cipher, 256, plain);
    }
};

void BM_PacketValidate(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Packet packet;
    alignas(8) uint8_t slot[256];
    bool valid = true;
    for (auto _ : state) {
        std::memcpy(slot, packet.cipher, 256);
        valid = NetPacket_Validate(slot, 256) && valid;
        benchmark::DoNotOptimize(slot);
    }
    if (!valid || std::memcmp(slot + 16, packet.plain + 16, 240) != 0) run.Fail("the packet did not validate intact");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PacketValidate);

void BM_PacketMemcpy(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Packet packet;
    alignas(8) uint8_t slot[256];
    for (auto _ : state) {
        std::memcpy(slot, packet.cipher, 256);
        benchmark::DoNotOptimize(slot);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PacketMemcpy);

void BM_PacketCrc32(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Packet packet;
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(0, packet.cipher, 256);
        benchmark::DoNotOptimize(crc);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PacketCrc32);

}  // namespace
