// What a host's bad samples and its floating-point mode do to every codec type and node kind.

#include <cfenv>
#include <limits>

#include "library.h"
#include "subjects.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define ORBELANE_TEST_MXCSR 1
#endif

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480;
constexpr float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e38f};

class BadAudio : public HostTest, public testing::WithParamInterface<SubjectId> {};

TEST_P(BadAudio, OutputIsFiniteAgainWithinASecondOfCleanInput) {
    for (float bad : kBadValues) {
        SCOPED_TRACE(testing::Message() << "bad value " << bad);
        const auto subject = MakeSubject(*orbelane_, GetParam());
        if (!subject->Present()) GTEST_SKIP() << "not in this build";
        subject->Configure(kRate);
        GuardedChannels in(subject->Inputs(), kBlock, 0.0f);
        GuardedChannels out(subject->Outputs(), kBlock, 0.0f);
        FillNoise(in, 7);
        for (int c = 0; c < in.Count(); ++c)
            for (int k = 0; k < kBlock; k += 5) in.Channel(c)[k] = bad;
        ASSERT_TRUE(subject->Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr));

        for (int b = 0; b < kRate / kBlock; ++b) {  // one second of clean input, no reset
            FillNoise(in, static_cast<std::uint32_t>(b + 11));
            ASSERT_TRUE(subject->Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr));
        }
        EXPECT_TRUE(out.AllFinite());
        EXPECT_TRUE(subject->ReadoutFinite());
        FillNoise(in, 99);
        ASSERT_TRUE(subject->Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr));
        EXPECT_TRUE(out.AllFinite()) << "and stays finite";
    }
}

#ifdef ORBELANE_TEST_MXCSR
// The control bits of the SSE status register: rounding, flush-to-zero, denormals-are-zero, exception masks.
// The sticky exception flags below them may legitimately be raised by the computation.
constexpr unsigned kControlBits = ~0x3fu;
constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;

// Runs configuration, blocks and setting changes under a host mode and tells whether every call returned with
// the host's mode as it was.
bool KeepsTheHostMode(Subject& subject, unsigned hostMode, int round) {
    const unsigned savedCsr = _mm_getcsr();
    const int savedRound = std::fegetround();
    std::fesetround(round);
    _mm_setcsr((hostMode & kControlBits) | (_mm_getcsr() & ~kControlBits));
    const unsigned expected = _mm_getcsr() & kControlBits;
    bool kept = true;
    const auto check = [&] { kept = kept && (_mm_getcsr() & kControlBits) == expected; };

    subject.Configure(kRate);
    check();
    GuardedChannels in(subject.Inputs(), kBlock, 1e-39f);  // subnormal input
    GuardedChannels out(subject.Outputs(), kBlock, 0.0f);
    for (int b = 0; b < 10; ++b) {
        subject.Process(in.ConstPointers(), out.Pointers(), kBlock, 0.5f, nullptr);
        check();
        subject.Touch(b, b == 5);
        check();
    }
    _mm_setcsr(savedCsr);
    std::fesetround(savedRound);
    return kept;
}

TEST_P(BadAudio, EveryCallReturnsWithTheHostsFloatingPointModeAsItWas) {
    const auto subject = MakeSubject(*orbelane_, GetParam());
    if (!subject->Present()) GTEST_SKIP() << "not in this build";
    const unsigned base = _mm_getcsr();
    EXPECT_TRUE(KeepsTheHostMode(*subject, base & ~(kFlushToZero | kDenormalsAreZero), FE_TONEAREST))
        << "a host that keeps subnormals";
    EXPECT_TRUE(KeepsTheHostMode(*subject, base | kFlushToZero | kDenormalsAreZero, FE_TONEAREST))
        << "a host that flushes them itself";
    EXPECT_TRUE(KeepsTheHostMode(*subject, base & ~(kFlushToZero | kDenormalsAreZero), FE_TOWARDZERO))
        << "a host that rounds towards zero";
}
#endif

INSTANTIATE_TEST_SUITE_P(Everything, BadAudio, testing::ValuesIn(AllSubjects()), SubjectName);

}  // namespace
