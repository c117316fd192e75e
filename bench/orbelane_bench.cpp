// The cost of each codec per block of 512 samples at 48 kHz, measured through the public interface of the
// built library, beside the budget that a row must meet.
//
// Budgets hold for a machine on which one 256-point real KissFFT takes 0.85 us; the run times that
// transform first and scales every budget by the ratio, so that a slower or busier machine is judged fairly.
// Beside the table: how the cost grows with stems, reflections and block length, the throughput of four
// threads each on a codec of its own against one, beside a control without the library that shows what the
// machine gives four threads, and the heap that each codec holds. A shared machine moves a row's time by a
// third from one second to the next: for the ratios, run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true, so that both sides take turns; the lines keep the least.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <kiss_fftr.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orbelane/Nodes.h"
#include "orbelane/Orbelane.h"
#include "support/counting_malloc.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kBlockFrames = 512;
// The short host block, which may cost at most twice as much per sample as kBlockFrames.
constexpr int kShortBlockFrames = 32;
constexpr int kThreads = 4;
constexpr double kMegabyte = 1024.0 * 1024.0;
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

/// Processor time of the calling thread, in microseconds: what a block costs, whatever else the machine runs.
double thread_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

// Time of one 256-point real forward transform, in microseconds of this thread's processor time, the least
// of nine runs: a machine that others share preempts a run, which must not inflate the budgets.
double time_reference_fft_us() {
    constexpr int kPoints = 256;
    constexpr int kCalls = 20000;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kPoints, 0, nullptr, nullptr);
    std::vector<kiss_fft_scalar> in(kPoints);
    std::vector<kiss_fft_cpx> out(kPoints / 2 + 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (auto& x : in) x = noise(rng);
    double least = 0.0;
    for (int run = 0; run < 9; ++run) {
        const double start = thread_us();
        for (int i = 0; i < kCalls; ++i) {
            kiss_fftr(cfg, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        const double took = (thread_us() - start) / kCalls;
        least = run == 0 ? took : std::min(least, took);
    }
    kiss_fftr_free(cfg);
    return least;
}

/// Planar buffers of independent noise on every channel, and the pointer arrays that a host passes, for the
/// whole block and for each part of it when a host calls in blocks of `frames`.
struct Bus {
    Bus(int inputs, int outputs, unsigned seed, int frames = kBlockFrames) : in(inputs), out(outputs) {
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
        for (int start = 0; start + frames <= kBlockFrames; start += frames) {
            part_in.emplace_back();
            part_out.emplace_back();
            for (auto& channel : in) part_in.back().push_back(channel.data() + start);
            for (auto& channel : out) part_out.back().push_back(channel.data() + start);
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> in_ptrs;
    std::vector<float*> out_ptrs;
    std::vector<std::vector<const float*>> part_in;  // [part][channel]
    std::vector<std::vector<float*>> part_out;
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
    bool rebuilds = false;  // its blocks time a rebuild rather than the steady state
};

/// A codec of a row, configured and past its first block (which configures it); null when the build lacks it.
CodecHandle make_codec(OrbelaneInterface& orbelane, const Row& row, Bus& bus) {
    const CodecHandle codec = orbelane.CreateCodec(row.type, -1, 0, 0);
    orbelane.SetCodecIO(codec, row.inputs, row.outputs, -1);
    orbelane.SetCodecSampleRate(codec, kSampleRate);
    if (row.configure) row.configure(orbelane, codec);
    if (orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr))
        return codec;
    orbelane.DestroyCodec(codec);
    return 0;
}

/// One block of 512 samples, with the row's changes before it, in host calls of the bus's part length.
/// Returns how many of those calls the codec refused.
int run_block(OrbelaneInterface& orbelane, const Row& row, CodecHandle codec, Bus& bus, long block) {
    if (row.before_block) row.before_block(orbelane, codec, block);
    const int frames = kBlockFrames / static_cast<int>(bus.part_in.size());
    int refused = 0;
    for (std::size_t part = 0; part < bus.part_in.size(); ++part)
        refused +=
            !orbelane.ProcessCodec(codec, bus.part_in[part].data(), bus.part_out[part].data(), frames, 1.0f, nullptr);
    benchmark::DoNotOptimize(bus.out[0].data());
    return refused;
}

/// Times blocks of 512 samples, in host calls of `frames`.
void run_row(benchmark::State& state, const Row& row, int frames) {
    OrbelaneInterface& orbelane = *g_orbelane;
    Bus bus(row.inputs, row.outputs, 7, frames);
    const CodecHandle codec = make_codec(orbelane, row, bus);
    if (codec == 0) {
        state.SkipWithError("the codec refused the block: not available in this build");
        return;
    }
    long block = 0;
    long refused = 0;
    for (auto _ : state) refused += run_block(orbelane, row, codec, bus, block++);
    // A refused call does no work, so a row that has any is not timing the codec.
    if (refused > 0) state.counters["refused_calls"] = static_cast<double>(refused);
    if (row.budget_us > 0) state.counters["budget_us"] = row.budget_us * g_budget_scale;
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
    // At another rate the first one prepares the band HRTFs of the responses resampled to it. A new rate
    // reaches the node that the format chose, and takes effect in the next block.
    for (const char* which : {"first", "later"}) {
        const CodecHandle codec = orbelane.CreateCodec(kCodecDecoder, -1, 0, 0);
        Bus bus(16, 2, 4);
        const auto start = std::chrono::steady_clock::now();
        configure_headphones(orbelane, codec, 16);
        orbelane.SetCodecSampleRate(codec, 96000);
        orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf(
            "set-up of the %s headphone decoder at 96 kHz, order 3, with its first block: %.2f ms (budget %.0f ms)\n",
            which, took.count(), (which[0] == 'f' ? 100.0 : 20.0) * g_budget_scale);
        orbelane.DestroyCodec(codec);
    }
}

/// Milliseconds of the block after a binaural node is switched to the spatial-resampling design, which
/// redesigns inside it: the first of the process finds the interpolation order of the HRIR grid.
void time_binaural_redesign(OrbelaneInterface& orbelane) {
    constexpr int kSpatialResampling = 2;
    const std::unique_ptr<ambisonics::Decoder> node(orbelane.CreateDecoderNode(DecoderKind::Binaural));
    auto* binaural = dynamic_cast<ambisonics::Binaural*>(node.get());
    if (!binaural) return;
    node->SetOrder(3);
    node->SetSampleRate(48000);
    node->Reset();
    Bus bus(16, 2, 5);
    for (const char* which : {"first", "later"}) {
        binaural->SetDecodingMethod(0);
        node->Process(bus.out_ptrs.data(), bus.in_ptrs.data(), kBlockFrames);
        binaural->SetDecodingMethod(kSpatialResampling);
        const auto start = std::chrono::steady_clock::now();
        node->Process(bus.out_ptrs.data(), bus.in_ptrs.data(), kBlockFrames);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("the %s block after choosing the spatial-resampling design, order 3: %.2f ms\n", which,
                    took.count());
    }
}

/// Milliseconds from a meter's channel counts to the end of its first block, which builds its module: at order 3
/// and the default display, and at the settings that cost most, order 7 and (power map) the widest display.
void time_meter_set_up(OrbelaneInterface& orbelane) {
    constexpr int kWidestDisplay = 1024;
    struct Case {
        int type;
        const char* name;
        int order;
        int width;  // 0: the default
    };
    for (const Case& c :
         {Case{kCodecPowerMap, "power map", 3, 0}, Case{kCodecDoa, "direction of arrival", 3, 0},
          Case{kCodecPowerMap, "power map", 7, kWidestDisplay}, Case{kCodecDoa, "direction of arrival", 7, 0}}) {
        const int channels = (c.order + 1) * (c.order + 1);
        const CodecHandle codec = orbelane.CreateCodec(c.type, -1, 0, 0);
        if (c.width > 0) orbelane.SetPowerMapDisplayWidth(codec, c.width);
        Bus bus(channels, channels, 3);
        const auto start = std::chrono::steady_clock::now();
        orbelane.SetCodecIO(codec, channels, channels, -1);
        const bool done =
            orbelane.ProcessCodec(codec, bus.in_ptrs.data(), bus.out_ptrs.data(), kBlockFrames, 1.0f, nullptr);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        const std::string display = c.width > 0 ? ", display width " + std::to_string(c.width) : "";
        if (done)
            std::printf("set-up of the %s meter, order %d%s: %.2f ms (budget %.0f ms)\n", c.name, c.order,
                        display.c_str(), took.count(), 30.0 * g_budget_scale);
        else
            std::printf("set-up of the %s meter, order %d%s: the codec refused the block\n", c.name, c.order,
                        display.c_str());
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
         configure_loudspeakers, move_one_loudspeaker, true},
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

/// A room encoder node at order 3, driven directly: the cost against its stems and reflection order.
void run_room_node(benchmark::State& state, int stems, int reflection_order) {
    OrbelaneInterface& orbelane = *g_orbelane;
    const std::unique_ptr<ambisonics::Encoder> node(orbelane.CreateEncoderNode(EncoderKind::Room));
    auto* room = dynamic_cast<ambisonics::Room*>(node.get());
    if (!room) {
        state.SkipWithError("no room encoder in this build");
        return;
    }
    node->SetLayout(stems);
    node->SetOrder(3);
    node->SetSampleRate(kSampleRate);
    room->SetReflectionOrder(reflection_order);
    room->SetReflectionsEnabled(true);
    node->Reset();
    Bus bus(stems, 16, 11);
    if (node->GetChannelCount() != stems || !node->Process(bus.out_ptrs.data(), bus.in_ptrs.data(), kBlockFrames)) {
        state.SkipWithError("the node refused the layout");
        return;
    }
    for (auto _ : state) {
        node->Process(bus.out_ptrs.data(), bus.in_ptrs.data(), kBlockFrames);
        benchmark::DoNotOptimize(bus.out[0].data());
    }
    state.counters["x_realtime"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

/// Rows of one codec that differ in one count (stems, reflection order), for the line on how the cost grows.
struct Growth {
    std::string what;
    std::string count;
    std::vector<std::pair<int, std::string>> rows;  // the count and the row's name
};

/// Registers the rows of the growth with stems (point-source and room encoders) and reflections (room node).
std::vector<Growth> register_growth_rows() {
    static std::deque<Row> rows;
    static std::deque<std::string> names;
    const auto add_codec_row = [](Growth& g, int stems, std::function<void(OrbelaneInterface&, CodecHandle)> setup) {
        names.push_back("growth: " + g.what + ", " + std::to_string(stems) + " stems");
        g.rows.push_back({stems, names.back()});
        rows.push_back({names.back().c_str(), 0, kCodecEncoder, stems, 16, std::move(setup), nullptr});
        const Row& row = rows.back();
        benchmark::RegisterBenchmark(row.name, [&row](benchmark::State& state) {
            run_row(state, row, kBlockFrames);
        })->Unit(benchmark::kMicrosecond);
    };
    std::vector<Growth> series;
    series.push_back({"encode to order 3", "stems", {}});
    for (int stems : {4, 16, 64}) add_codec_row(series.back(), stems, nullptr);
    series.push_back({"room type 2, order 3", "stems", {}});
    for (int stems : {4, 16, 64})
        add_codec_row(series.back(), stems, [](OrbelaneInterface& o, CodecHandle c) { o.SetEncoderRoomType(c, 2); });
    for (int stems : {4, 16}) {
        series.push_back({"room node, " + std::to_string(stems) + " stems, order 3", "reflection order", {}});
        for (int order = 0; order <= 3; ++order) {
            series.back().rows.push_back(
                {order, "growth: " + series.back().what + ", reflection order " + std::to_string(order)});
            benchmark::RegisterBenchmark(series.back().rows.back().second.c_str(), [stems,
                                                                                    order](benchmark::State& state) {
                run_room_node(state, stems, order);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    return series;
}

/// What `blocks` blocks on each of `threads` threads at once took.
struct ParallelTime {
    double wall_s;         // from the start of the first thread to the end of the last
    double thread_cpu_us;  // the processor time of one thread, the mean over the threads

    ParallelTime least(const ParallelTime& other) const {
        return {std::min(wall_s, other.wall_s), std::min(thread_cpu_us, other.thread_cpu_us)};
    }
};

/// Runs `run_block(thread, block)` for `blocks` blocks on each of `threads` threads at once. The threads wait
/// for each other at a latch before they start, and the wall time runs from the first one's start to the last
/// one's end, so that starting threads is not timed.
ParallelTime time_in_parallel(int threads, long blocks, const std::function<void(int, long)>& run_block) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> cpu_us(threads);
    std::vector<Clock::time_point> starts(threads), ends(threads);
    std::latch ready(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.arrive_and_wait();
            starts[t] = Clock::now();
            const double cpu_start = thread_us();
            for (long b = 0; b < blocks; ++b) run_block(t, b);
            cpu_us[t] = thread_us() - cpu_start;
            ends[t] = Clock::now();
        });
    for (auto& worker : workers) worker.join();
    const std::chrono::duration<double> took =
        *std::max_element(ends.begin(), ends.end()) - *std::min_element(starts.begin(), starts.end());
    double cpu_sum = 0.0;
    for (double us : cpu_us) cpu_sum += us;
    return {took.count(), cpu_sum / threads};
}

/// Each thread on a codec of its own, made on this thread as a host makes them.
ParallelTime time_codecs_in_parallel(const Row& row, int threads, long blocks) {
    OrbelaneInterface& orbelane = *g_orbelane;
    std::vector<std::unique_ptr<Bus>> buses;
    std::vector<CodecHandle> codecs;
    for (int t = 0; t < threads; ++t) {
        buses.push_back(std::make_unique<Bus>(row.inputs, row.outputs, 7 + t));
        codecs.push_back(make_codec(orbelane, row, *buses.back()));
    }
    const ParallelTime took =
        time_in_parallel(threads, blocks, [&](int t, long b) { run_block(orbelane, row, codecs[t], *buses[t], b); });
    for (CodecHandle codec : codecs) orbelane.DestroyCodec(codec);
    return took;
}

/// The control: the same measurement without the library, each thread running 256-point kiss_fftr on a plan
/// and buffers of its own, 16 transforms a block. It shares nothing between threads, so what four threads
/// lose on it is the machine's: cores that others use, or that share their execution units with others.
class TransformControl {
public:
    explicit TransformControl(int threads) {
        for (int t = 0; t < threads; ++t) workers_.push_back(std::make_unique<Worker>(static_cast<unsigned>(t)));
    }

    ParallelTime time(int threads, long blocks) {
        return time_in_parallel(threads, blocks, [this](int t, long) { workers_[t]->block(); });
    }

private:
    struct Worker {
        static constexpr int kPoints = 256;
        static constexpr int kTransformsPerBlock = 16;

        explicit Worker(unsigned seed)
            : cfg(kiss_fftr_alloc(kPoints, 0, nullptr, nullptr)), in(kPoints), out(kPoints / 2 + 1) {
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            for (auto& x : in) x = noise(rng);
        }
        ~Worker() { kiss_fftr_free(cfg); }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        void block() {
            for (int i = 0; i < kTransformsPerBlock; ++i) kiss_fftr(cfg, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }

        kiss_fftr_cfg cfg;
        std::vector<kiss_fft_scalar> in;
        std::vector<kiss_fft_cpx> out;
    };
    std::vector<std::unique_ptr<Worker>> workers_;
};

/// Throughput of four threads, each running a codec of its own, against one thread running one. Throughput
/// is work per wall-clock second, so the ratio is of wall time; the line also gives each thread's processor
/// time per block against the single thread's, which tells codecs that slow each other down (shared caches,
/// memory, locks) from a machine that has no four free cores. The control takes its turns in the same rounds,
/// so that the line says what the machine gave at that moment. One and four threads take turns, and each keeps
/// the least of its rounds, so that a burst of load elsewhere does not land on one side alone.
void print_thread_scaling(const std::vector<Row>& table) {
    constexpr double kTargetSeconds = 0.1;
    constexpr double kControlSeconds = 0.03;  // it only has to catch the machine's state of that moment
    constexpr int kRounds = 3;
    TransformControl control(kThreads);
    const double control_probe_s = control.time(1, 20).wall_s / 20;
    const long control_blocks = std::max(20L, static_cast<long>(kControlSeconds / control_probe_s));
    for (const Row& row : table) {
        if (row.rebuilds) continue;
        Bus probe(row.inputs, row.outputs, 7);
        const CodecHandle codec = make_codec(*g_orbelane, row, probe);
        if (codec == 0) continue;
        g_orbelane->DestroyCodec(codec);
        const double probe_s = time_codecs_in_parallel(row, 1, 20).wall_s / 20;
        const long blocks = std::max(20L, static_cast<long>(kTargetSeconds / probe_s));
        constexpr double kNever = std::numeric_limits<double>::infinity();
        ParallelTime one{kNever, kNever}, four = one, control_one = one, control_four = one;
        for (int round = 0; round < kRounds; ++round) {
            one = one.least(time_codecs_in_parallel(row, 1, blocks));
            four = four.least(time_codecs_in_parallel(row, kThreads, blocks));
            control_one = control_one.least(control.time(1, control_blocks));
            control_four = control_four.least(control.time(kThreads, control_blocks));
        }
        std::printf(
            "threads: %s: %d threads reach %.2f times the throughput of one in wall time, with %.2f times "
            "its thread CPU time per block; a transform loop without the library, in the same rounds: %.2f "
            "and %.2f times (%ld blocks each, least of %d rounds)\n",
            row.name, kThreads, kThreads * one.wall_s / four.wall_s, four.thread_cpu_us / one.thread_cpu_us,
            kThreads * control_one.wall_s / control_four.wall_s, control_four.thread_cpu_us / control_one.thread_cpu_us,
            blocks, kRounds);
    }
}

/// Heap that a codec holds at order 3 once configured and past its first blocks. What the process shares
/// among codecs (the band HRTFs, the design tables) is built by the first codec of a kind and kept after
/// it goes, so each row first makes and destroys one codec, and then measures the growth of the heap while
/// a second one is made and run. The shared part is what the process holds after all of them are gone,
/// against what it held before the first codec (`before`).
void print_heap_per_codec(const std::vector<Row>& table, std::size_t before) {
    if (!MallocCounter::available()) {
        std::printf("heap: not counted in this build, whose allocator cannot be replaced\n");
        return;
    }
    for (const Row& row : table) {
        if (row.rebuilds) continue;  // its codec is that of the row above it
        const bool small = row.type == kCodecEncoder || std::string(row.name).find("cross-coder") == 0;
        Bus bus(row.inputs, row.outputs, 7);
        const CodecHandle warm = make_codec(*g_orbelane, row, bus);
        if (warm == 0) continue;
        g_orbelane->DestroyCodec(warm);
        const std::size_t start = BytesInUse();
        const CodecHandle codec = make_codec(*g_orbelane, row, bus);
        for (long b = 0; b < 3; ++b) run_block(*g_orbelane, row, codec, bus, b);
        const double bytes = static_cast<double>(BytesInUse()) - static_cast<double>(start);
        g_orbelane->DestroyCodec(codec);
        std::printf("heap: %s: %.2f MB per codec (budget %.0f MB)\n", row.name, bytes / kMegabyte, small ? 1.0 : 8.0);
    }
    const double shared = static_cast<double>(BytesInUse()) - static_cast<double>(before);
    std::printf("heap: tables shared by all codecs, kept by the process: %.2f MB\n", shared / kMegabyte);
}

/// The console table, keeping each row's thread CPU time per block, the least of its repetitions, for the
/// lines on block length and growth at the end: the rows' own measure, which a busy machine inflates less
/// than wall time.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double us = run.GetAdjustedCPUTime();
            const auto [at, first] = us_.try_emplace(run.benchmark_name(), Timing{us, 1});
            if (!first) at->second = {std::min(at->second.least_us, us), at->second.runs + 1};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// Per sample, the cost of host blocks of 32 against blocks of 512 for every row run both ways.
    void print_block_ratios(const std::vector<Row>& table) const {
        for (const Row& row : table) {
            const auto whole = us_.find(row.name);
            const auto parts = us_.find(short_block_name(row));
            if (whole == us_.end() || parts == us_.end()) continue;
            std::printf(
                "blocks: %s: blocks of %d cost %.2f times blocks of %d per sample, in thread CPU time, "
                "least of %d runs\n",
                row.name, kShortBlockFrames, parts->second.least_us / whole->second.least_us, kBlockFrames,
                std::min(parts->second.runs, whole->second.runs));
        }
    }

    /// The time per block of each row of a series, and per unit of its count.
    void print_growth(const std::vector<Growth>& series) const {
        for (const Growth& g : series) {
            std::string line = "growth: " + g.what + ", thread CPU us per block by " + g.count + ":";
            for (const auto& [count, name] : g.rows) {
                const auto found = us_.find(name);
                if (found == us_.end()) continue;
                char part[96];
                std::snprintf(part, sizeof part, " %d: %.1f", count, found->second.least_us);
                line += part;
                if (g.count == "stems") {
                    std::snprintf(part, sizeof part, " (%.2f per stem)", found->second.least_us / count);
                    line += part;
                }
            }
            std::printf("%s\n", line.c_str());
        }
    }

    static std::string short_block_name(const Row& row) {
        return std::string(row.name) + ", blocks of " + std::to_string(kShortBlockFrames);
    }

private:
    struct Timing {
        double least_us;
        int runs;
    };
    std::map<std::string, Timing> us_;
};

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
    const std::size_t heap_before_codecs = BytesInUse();
    const double reference_us = time_reference_fft_us();
    g_budget_scale = reference_us / kReferenceFftUs;
    std::printf("256-point kiss_fftr: %.3f us here against %.2f us where the budgets hold; budgets scaled by %.2f\n",
                reference_us, kReferenceFftUs, g_budget_scale);

    time_decoder_set_up(*g_orbelane);
    time_binaural_redesign(*g_orbelane);
    time_meter_set_up(*g_orbelane);
    static const std::vector<Row> table = rows();
    print_heap_per_codec(table, heap_before_codecs);
    print_thread_scaling(table);
    // Each row is followed by its twin in blocks of 32, so that the two sides of a block-length ratio are
    // timed in the same seconds.
    static std::deque<std::string> short_names;
    for (const Row& row : table) {
        benchmark::RegisterBenchmark(row.name, [&row](benchmark::State& state) {
            run_row(state, row, kBlockFrames);
        })->Unit(benchmark::kMicrosecond);
        short_names.push_back(TableReporter::short_block_name(row));
        benchmark::RegisterBenchmark(short_names.back().c_str(), [&row](benchmark::State& state) {
            run_row(state, row, kShortBlockFrames);
        })->Unit(benchmark::kMicrosecond);
    }
    const std::vector<Growth> growth = register_growth_rows();

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_block_ratios(table);
    reporter.print_growth(growth);
    benchmark::Shutdown();
    dlclose(library);
    return 0;
}
