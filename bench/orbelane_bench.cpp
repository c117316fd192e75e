// The cost of each codec per block of 512 samples at 48 kHz, measured through the public interface of the
// built library, beside the budget that a row must meet.
//
// Budgets hold for a machine on which one 256-point real KissFFT takes 0.85 us; the run times that
// transform first and scales every budget by the ratio, so that a slower or busier machine is judged fairly.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "orbelane/Orbelane.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kBlockFrames = 512;
constexpr double kBlockSeconds = static_cast<double>(kBlockFrames) / kSampleRate;
constexpr double kReferenceFftUs = 0.85;
constexpr int kCodecEncoder = 1;
constexpr int kCodecDecoder = 2;
constexpr int kCodecCrossCoder = 3;
constexpr int kCodecPowerMap = 4;
constexpr int kCodecDoa = 5;
constexpr int kHostFormatBinaural = 29;

OrbelaneInterface* g_orbelane = nullptr;
double g_budget_scale = 1.0;

// Median time of one 256-point real forward transform, in microseconds.
double time_reference_fft_us() {
    constexpr int kPoints = 256;
    constexpr int kCalls = 20000;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kPoints, 0, nullptr, nullptr);
    std::vector<kiss_fft_scalar> in(kPoints);
    std::vector<kiss_fft_cpx> out(kPoints / 2 + 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (auto& x : in) x = noise(rng);
    std::vector<double> runs;
    for (int run = 0; run < 9; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            kiss_fftr(cfg, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        runs.push_back(took.count() / kCalls);
    }
    kiss_fftr_free(cfg);
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

/// Planar buffers of independent noise on every channel, and the pointer arrays that a host passes.
struct Bus {
    Bus(int inputs, int outputs, unsigned seed) : in(inputs), out(outputs) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (auto& channel : in) {
            channel.resize(kBlockFrames);
            for (float& x : channel) x = noise(rng);
            in_ptrs.push_back(channel.data());
        }
        for (auto& channel : out) {
            channel.assign(kBlockFrames, 0.0f);
            out_ptrs.push_back(channel.data());
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> in_ptrs;
    std::vector<float*> out_ptrs;
};

/// One row of the table: how to make the codec, what changes before every block, and the budget.
struct Row {
    const char* name;
    double budget_us;
    int type;
    int inputs;
    int outputs;
    std::function<void(OrbelaneInterface&, CodecHandle)> configure;
    std::function<void(OrbelaneInterface&, CodecHandle, long block)> before_block;
};

void run_row(benchmark::State& state, const Row& row) {
    OrbelaneInterface& orbelane = *g_orbelane;
    const CodecHandle codec = orbelane.CreateCodec(row.type, -1, 0, 0);
    orbelane.SetCodecIO(codec, row.inputs, row.outputs, -1);
    orbelane.SetCodecSampleRate(codec, kSampleRate);
    if (row.configure) row.configure(orbelane, codec);
    Bus bus(row.inputs, row.outputs, 7);
    // The first block configures the codec; time the steady state.
    if (!orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr)) {
        state.SkipWithError("the codec refused the block: not available in this build");
        orbelane.DestroyCodec(codec);
        return;
    }
    long block = 0;
    for (auto _ : state) {
        if (row.before_block) row.before_block(orbelane, codec, block++);
        orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr);
        benchmark::DoNotOptimize(bus.out[0].data());
    }
    state.counters["budget_us"] = row.budget_us * g_budget_scale;
    state.counters["x_realtime"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    orbelane.DestroyCodec(codec);
}

void move_all_stems(OrbelaneInterface& orbelane, CodecHandle codec, int stems, long block) {
    for (int stem = 0; stem < stems; ++stem)
        orbelane.SetEncoderStem(codec, stem, static_cast<float>((block * 7 + stem * 11) % 360 - 180),
                                static_cast<float>((block * 3 + stem * 5) % 180 - 90), 1.0f);
}

void rotate(OrbelaneInterface& orbelane, CodecHandle codec, long block) {
    const float angle = static_cast<float>(block % 360);
    orbelane.SetCodecRotation(codec, angle, 0.5f * angle - 90.0f, 180.0f - angle);
}

void configure_loudspeakers(OrbelaneInterface& orbelane, CodecHandle codec) {
    orbelane.ConfigureDecoder(codec, 16, 11, 1);
}

void move_one_loudspeaker(OrbelaneInterface& orbelane, CodecHandle codec, long block) {
    orbelane.SetDecoderStem(codec, 0, 0, 25.0f + static_cast<float>(block % 10), 0.0f);
}

void configure_headphones(OrbelaneInterface& orbelane, CodecHandle codec, int inputs) {
    orbelane.ConfigureDecoder(codec, inputs, 2, kHostFormatBinaural);
}

void read_power_map_every_fourth(OrbelaneInterface& orbelane, CodecHandle codec, long block) {
    PowerMapReadout readout{};
    if (block % 4 == 0) orbelane.ReadPowerMap(codec, &readout);
    benchmark::DoNotOptimize(readout);
}

/// Milliseconds that configuring a decoder takes: the first of the process prepares the shared HRTFs too.
void time_decoder_set_up(OrbelaneInterface& orbelane) {
    for (const char* which : {"first", "later"}) {
        const CodecHandle codec = orbelane.CreateCodec(kCodecDecoder, -1, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        configure_loudspeakers(orbelane, codec);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("set-up of the %s decoder, order 3, 11 outputs: %.2f ms (budget %.0f ms)\n", which, took.count(),
                    (which[0] == 'f' ? 100.0 : 20.0) * g_budget_scale);
        orbelane.DestroyCodec(codec);
    }
    // Headphones: the first prepares the shared band HRTFs of the built-in set.
    for (const char* which : {"first", "later"}) {
        const CodecHandle codec = orbelane.CreateCodec(kCodecDecoder, -1, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        configure_headphones(orbelane, codec, 16);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("set-up of the %s headphone decoder, order 3: %.2f ms (budget %.0f ms)\n", which, took.count(),
                    (which[0] == 'f' ? 100.0 : 20.0) * g_budget_scale);
        orbelane.DestroyCodec(codec);
    }
}

/// Milliseconds from a meter's channel counts to the end of its first block, which builds its module.
void time_meter_set_up(OrbelaneInterface& orbelane) {
    for (const auto& [type, name] :
         {std::pair{kCodecPowerMap, "power map"}, std::pair{kCodecDoa, "direction of arrival"}}) {
        const CodecHandle codec = orbelane.CreateCodec(type, -1, 0, 0);
        Bus bus(16, 16, 3);
        const auto start = std::chrono::steady_clock::now();
        orbelane.SetCodecIO(codec, 16, 16, -1);
        const bool done =
            orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (done)
            std::printf("set-up of the %s meter, order 3: %.2f ms (budget %.0f ms)\n", name, took.count(),
                        30.0 * g_budget_scale);
        else
            std::printf("set-up of the %s meter, order 3: the codec refused the block\n", name);
        orbelane.DestroyCodec(codec);
    }
}

std::vector<Row> rows() {
    return {
        {"encode 16 stems to order 3", 8, kCodecEncoder, 16, 16, nullptr, nullptr},
        {"encode 64 stems to order 3, all moved", 30, kCodecEncoder, 64, 16, nullptr,
         [](OrbelaneInterface& o, CodecHandle c, long b) { move_all_stems(o, c, 64, b); }},
        {"encode 64 stems to order 7", 45, kCodecEncoder, 64, 64, nullptr, nullptr},
        {"room type 2, 16 stems, order 3", 200, kCodecEncoder, 16, 16,
         [](OrbelaneInterface& o, CodecHandle c) { o.SetEncoderRoomType(c, 2); }, nullptr},
        {"room type 3, 16 stems, order 3", 1600, kCodecEncoder, 16, 16,
         [](OrbelaneInterface& o, CodecHandle c) { o.SetEncoderRoomType(c, 3); }, nullptr},
        {"cross-coder, order 3, rotating", 10, kCodecCrossCoder, 16, 16, nullptr, rotate},
        {"cross-coder, order 7, rotating", 65, kCodecCrossCoder, 64, 64, nullptr, rotate},
        {"loudspeakers, order 3 to 11 outputs", 35, kCodecDecoder, 16, 11, configure_loudspeakers, nullptr},
        // The block after a moved stem rebuilds the decoder inside it; the rebuild's budget is 3 ms.
        {"loudspeakers, order 3 to 11 outputs, a stem moved every block", 3000, kCodecDecoder, 16, 11,
         configure_loudspeakers, move_one_loudspeaker},
        {"headphones, order 3", 22, kCodecDecoder, 16, 2,
         [](OrbelaneInterface& o, CodecHandle c) { configure_headphones(o, c, 16); }, nullptr},
        {"headphones, order 3, rotating", 35, kCodecDecoder, 16, 2,
         [](OrbelaneInterface& o, CodecHandle c) { configure_headphones(o, c, 16); }, rotate},
        {"headphones, order 7, rotating", 150, kCodecDecoder, 64, 2,
         [](OrbelaneInterface& o, CodecHandle c) { configure_headphones(o, c, 64); }, rotate},
        {"upmix, order 1 to 3", 550, kCodecCrossCoder, 4, 16, nullptr, nullptr},
        {"upmix, order 3 to 7", 6000, kCodecCrossCoder, 16, 64, nullptr, nullptr},
        {"power map, order 3, read every fourth block", 40, kCodecPowerMap, 16, 16, nullptr,
         read_power_map_every_fourth},
        {"direction of arrival, order 3", 120, kCodecDoa, 16, 16, nullptr, nullptr},
    };
}

void* load_library(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    const auto get = reinterpret_cast<GetOrbelaneInterfaceProc>(dlsym(library, "GetOrbelaneInterface"));
    g_orbelane = get ? get() : nullptr;
    return library;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("ORBELANE_LIBRARY");
    void* library = load_library(path ? path : ORBELANE_LIBRARY_PATH);
    if (!library || !g_orbelane) {
        std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    const double reference_us = time_reference_fft_us();
    g_budget_scale = reference_us / kReferenceFftUs;
    std::printf("256-point kiss_fftr: %.3f us here against %.2f us where the budgets hold; budgets scaled by %.2f\n",
                reference_us, kReferenceFftUs, g_budget_scale);

    time_decoder_set_up(*g_orbelane);
    time_meter_set_up(*g_orbelane);
    static const std::vector<Row> table = rows();
    for (const Row& row : table)
        benchmark::RegisterBenchmark(row.name, [&row](benchmark::State& state) {
            run_row(state, row);
        })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dlclose(library);
    return 0;
}
