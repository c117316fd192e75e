// Every codec type and node kind at the rates and block lengths that hosts use, on buffers that start off
// alignment and sit between guard zones, with a setting changed between blocks: the output stays finite and
// nothing is written outside the buffers.

#include <algorithm>
#include <limits>

#include "library.h"
#include "subjects.h"

namespace {

constexpr int kRates[] = {44100, 48000, 96000, 192000};
constexpr int kBlocks[] = {0, 1, 63, 512, 8193};
constexpr int kSamplesPerCase = 2048;  // enough for two frames of the longest-framed node

class HostGrid : public HostTest, public testing::WithParamInterface<SubjectId> {};

TEST_P(HostGrid, FiniteOutputAndNothingWrittenOutsideTheBuffers) {
    for (int rate : kRates) {
        for (int block : kBlocks) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << ", block " << block);
            const auto subject = MakeSubject(*orbelane_, GetParam());
            if (!subject->Present()) GTEST_SKIP() << "not in this build";
            subject->Configure(rate);
            GuardedChannels in(subject->Inputs(), block, 0.0f);
            GuardedChannels out(subject->Outputs(), block, 0.0f);
            const int blocks = block == 0 ? 1 : std::max(2, kSamplesPerCase / block);
            float state = 1.0f;
            for (int b = 0; b < blocks; ++b) {
                FillNoise(in, static_cast<std::uint32_t>(b + 1));
                const float gain = b % 2 ? 0.5f : 1.0f;
                ASSERT_TRUE(subject->Process(in.ConstPointers(), out.Pointers(), block, gain, b % 3 ? &state : nullptr))
                    << "block " << b;
                ASSERT_TRUE(out.AllFinite()) << "block " << b;
                ASSERT_TRUE(out.GuardsIntact() && in.GuardsIntact()) << "block " << b;
                subject->Touch(b, /*redesign=*/b % 4 == 3);
            }
        }
    }
}

// Rates no host uses but any host may pass: delays in samples overflow every integer.
TEST_P(HostGrid, AbsurdRatesGiveFiniteOutput) {
    for (int rate : {1, 7, 768000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        const auto subject = MakeSubject(*orbelane_, GetParam());
        if (!subject->Present()) GTEST_SKIP() << "not in this build";
        subject->Configure(rate);
        GuardedChannels in(subject->Inputs(), 700, 0.0f);
        GuardedChannels out(subject->Outputs(), 700, 0.0f);
        for (int b = 0; b < 4; ++b) {
            FillNoise(in, static_cast<std::uint32_t>(b + 1));
            subject->Process(in.ConstPointers(), out.Pointers(), 700, 1.0f, nullptr);
            ASSERT_TRUE(out.AllFinite() && out.GuardsIntact()) << "block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Everything, HostGrid, testing::ValuesIn(AllSubjects()), SubjectName);

}  // namespace
