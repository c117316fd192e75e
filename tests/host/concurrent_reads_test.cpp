// A host's interface thread reads codecs while its audio thread plays them. Reading never costs a block.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "subjects.h"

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

    testing::internal::CaptureStderr();  // the dumps
    std::atomic<bool> reading{false}, done{false};
    std::atomic<int> reads{0}, wrongReads{0};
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
    int failed = 0, blocks = 0;
    for (; blocks < kBlocks || reads < kReads; ++blocks) {
        FillNoise(in, static_cast<std::uint32_t>(blocks));
        if (!orbelane_->ProcessCodec(handle, in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr)) ++failed;
    }
    done = true;
    reader.join();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(failed, 0) << "of " << blocks << " blocks, beside " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrongReads.load(), 0);
    orbelane_->DestroyCodec(handle);
}

INSTANTIATE_TEST_SUITE_P(EveryCodecType, ConcurrentReads, testing::ValuesIn(ReadCases()), CaseName);

}  // namespace
