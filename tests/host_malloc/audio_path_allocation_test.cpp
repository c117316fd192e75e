// Once a codec or node is configured and has seen its longest block, its blocks allocate nothing, counted at
// the C allocator: also while stems move, the head turns and maps are read between blocks.

#include "host/library.h"
#include "host/subjects.h"
#include "support/counting_malloc.h"

namespace {

constexpr int kRate = 48000;
constexpr int kLongestBlock = 8193;
constexpr int kBlocks[] = {1, 63, 512, kLongestBlock, 100, 7};

class AudioPath : public HostTest, public testing::WithParamInterface<SubjectId> {};

TEST_P(AudioPath, BlocksAllocateNothingOnceTheLongestWasSeen) {
    const auto subject = MakeSubject(*orbelane_, GetParam());
    if (!subject->Present()) GTEST_SKIP() << "not in this build";
    subject->Configure(kRate);
    GuardedChannels in(subject->Inputs(), kLongestBlock, 0.0f);
    GuardedChannels out(subject->Outputs(), kLongestBlock, 0.0f);
    FillNoise(in, 5);
    float state = 1.0f;
    for (int b = 0; b < 3; ++b)
        ASSERT_TRUE(subject->Process(in.ConstPointers(), out.Pointers(), kLongestBlock, 1.0f, &state));

    for (int round = 0; round < 4; ++round) {
        for (int block : kBlocks) {
            subject->Touch(round * 10 + block);
            MallocCounter counter;
            const bool handled = subject->Process(in.ConstPointers(), out.Pointers(), block, 0.7f, &state);
            const std::size_t allocations = counter.count();
            ASSERT_TRUE(handled);
            EXPECT_EQ(allocations, 0u) << "block of " << block << " in round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Everything, AudioPath, testing::ValuesIn(AllSubjects()), SubjectName);

}  // namespace
