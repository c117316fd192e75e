// A host's interface thread reads codecs while its audio thread plays them, and moves stems while another
// thread changes the room. Reading never costs a block, and no move is lost to a node swap.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "subjects.h"
#include "support/debug_text.h"

namespace {

constexpr int kBlock = 128;
constexpr int kBlocks = 400;  // at the least, and as many more as it takes to meet kReads reads
constexpr int kReads = 200;
constexpr HostFormat kHeadphones = 29;

struct ReadCase {
    std::string name;
    int type;
    std::function<void(OrbelaneInterface&, CodecHandle)> configure;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

std::vector<ReadCase> ReadCases() {
    return {
        {"PointEncoder", 1, [](OrbelaneInterface& o, CodecHandle h) { o.SetCodecIO(h, 4, 16, -1); }},
        {"RoomEncoder", 1,
         [](OrbelaneInterface& o, CodecHandle h) {
             o.SetCodecIO(h, 4, 16, -1);
             o.SetEncoderRoomType(h, 1);
         }},
        {"Loudspeakers", 2, [](OrbelaneInterface& o, CodecHandle h) { o.ConfigureDecoder(h, 4, 5, -1); }},
        {"Headphones", 2, [](OrbelaneInterface& o, CodecHandle h) { o.ConfigureDecoder(h, 4, 2, kHeadphones); }},
        {"Rotator", 3, [](OrbelaneInterface& o, CodecHandle h) { o.SetCodecIO(h, 16, 16, -1); }},
        {"Upmix", 3, [](OrbelaneInterface& o, CodecHandle h) { o.SetCodecIO(h, 4, 9, -1); }},
        {"PowerMap", 4, [](OrbelaneInterface& o, CodecHandle h) { o.SetCodecIO(h, 4, 4, -1); }},
        {"DirectionOfArrival", 5, [](OrbelaneInterface& o, CodecHandle h) { o.SetCodecIO(h, 4, 4, -1); }},
    };
}

class ConcurrentReads : public HostTest, public testing::WithParamInterface<ReadCase> {};

// The reader polls everything a host's interface shows (latency, counts, format, a dump, a lookup) as fast
// as it can for as long as the blocks run.
TEST_P(ConcurrentReads, NoBlockFailsWhileAnotherThreadReadsTheCodec) {
    const ReadCase& c = GetParam();
    const CodecHandle handle = orbelane_->CreateCodec(c.type, 1, 7, 3);
    ASSERT_EQ(orbelane_->FindCodec(c.type, 1, 7, 3), handle);
    c.configure(*orbelane_, handle);
    int inputs = 0, outputs = 0;
    orbelane_->GetCodecIO(handle, &inputs, &outputs, nullptr);
    const int latency = orbelane_->GetCodecLatency(handle);
    GuardedChannels in(inputs, kBlock, 0.0f);
    GuardedChannels out(std::max(outputs, 6), kBlock, 0.0f);  // five loudspeakers may take six pointers
    FillNoise(in, 5);
    ASSERT_TRUE(orbelane_->ProcessCodec(handle, in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr));

    std::atomic<int> reads{0}, wrongReads{0};
    int failed = 0, blocks = 0;
    CaptureDebugText([&] {  // the dumps
        std::atomic<bool> reading{false}, done{false};
        std::thread reader([&] {
            reading = true;
            while (!done) {
                int i = 0, o = 0;
                HostFormat format = 0;
                orbelane_->GetCodecIO(handle, &i, &o, &format);
                const bool same = orbelane_->GetCodecLatency(handle) == latency && i == inputs && o == outputs &&
                                  orbelane_->FindCodec(c.type, 1, 7, 3) == handle;
                orbelane_->DumpCodec(handle);
                ++reads;
                if (!same) ++wrongReads;
            }
        });
        while (!reading) std::this_thread::yield();
        for (; blocks < kBlocks || reads < kReads; ++blocks) {
            FillNoise(in, static_cast<std::uint32_t>(blocks));
            if (!orbelane_->ProcessCodec(handle, in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr)) ++failed;
        }
        done = true;
        reader.join();
    });

    EXPECT_EQ(failed, 0) << "of " << blocks << " blocks, beside " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrongReads.load(), 0);
    orbelane_->DestroyCodec(handle);
}

INSTANTIATE_TEST_SUITE_P(EveryCodecType, ConcurrentReads, testing::ValuesIn(ReadCases()), CaseName);

constexpr int kStems = 4;
constexpr int kTrials = 300;

// Where move `move` puts a stem: a different direction for every move, within the ranges the nodes keep.
float MoveAzimuth(int move, int stem) {
    return static_cast<float>((move * 37 + stem * 90) % 340 - 170);
}

float MoveElevation(int move, int stem) {
    return static_cast<float>((move * 11 + stem * 7) % 80 - 40);
}

// The directions that an encoder dump shows for stems 0 to count - 1; NaN where a line is missing.
std::vector<std::pair<float, float>> DumpedDirections(const std::string& dump, int count) {
    std::vector<std::pair<float, float>> directions(static_cast<size_t>(count), {NAN, NAN});
    for (size_t at = dump.find("Stem: "); at != std::string::npos; at = dump.find("Stem: ", at + 1)) {
        int stem = -1;
        float azimuth = 0.0f, elevation = 0.0f;
        if (std::sscanf(dump.c_str() + at, "Stem: %d -> %f, %f", &stem, &azimuth, &elevation) == 3 && stem >= 0 &&
            stem < count)
            directions[static_cast<size_t>(stem)] = {azimuth, elevation};
    }
    return directions;
}

class ConcurrentMoves : public HostTest {};

// Each trial starts a room-type change (which swaps the node: point sources and room alternate) and, a little
// later each time, a move of every stem; afterwards the dump must show every stem where its move put it. The
// two threads spin rather than sleep, so that the moves sweep through the change, which takes microseconds.
TEST_F(ConcurrentMoves, StemMovesMadeDuringARoomTypeChangeAreKept) {
    const CodecHandle handle = orbelane_->CreateCodec(1, -1, 0, 0);
    ASSERT_EQ(orbelane_->SetCodecIO(handle, kStems, 16, -1), 1);
    std::atomic<int> started{0}, changed{0};
    std::thread changer([&] {
        for (int trial = 1; trial <= kTrials; ++trial) {
            while (started.load() != trial) {
            }
            orbelane_->SetEncoderRoomType(handle, trial % 2 == 1 ? 2 : 0);
            changed = trial;
        }
    });
    int lostMoves = 0, trialsWithLoss = 0;
    for (int trial = 1; trial <= kTrials; ++trial) {
        started = trial;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::nanoseconds(trial % 100 * 100)) {
        }
        for (int stem = 0; stem < kStems; ++stem)
            orbelane_->SetEncoderStem(handle, stem, MoveAzimuth(trial, stem), MoveElevation(trial, stem), 1.0f);
        while (changed.load() != trial) {
        }
        const auto shown = DumpedDirections(CaptureDebugText([&] { orbelane_->DumpCodec(handle); }), kStems);
        int lost = 0;
        for (int stem = 0; stem < kStems; ++stem) {
            // A room node keeps directions in radians: a few float steps apart after the round trip.
            const bool kept = std::abs(shown[stem].first - MoveAzimuth(trial, stem)) < 1e-3f &&
                              std::abs(shown[stem].second - MoveElevation(trial, stem)) < 1e-3f;
            lost += kept ? 0 : 1;
        }
        lostMoves += lost;
        trialsWithLoss += lost > 0 ? 1 : 0;
    }
    changer.join();
    EXPECT_EQ(lostMoves, 0) << "in " << trialsWithLoss << " of " << kTrials << " trials";
    orbelane_->DestroyCodec(handle);
}

}  // namespace
