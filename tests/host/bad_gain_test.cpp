// A host's non-finite gain or gain state, on every codec type and node kind that has a gain.

#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "library.h"
#include "subjects.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 300;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One block as the host calls it: the gain, and what it puts into the state before the call (nothing: the
// state carries on from the block before; no state at all: null).
struct Call {
    float gain;
    std::optional<float> stateBefore;
    bool withState = true;
};

// A bad call and the good one that it must equal: a bad gain is ignored, so the ramp keeps aiming where the
// block before aimed; a bad state is taken as that aim, so no ramp occurs.
struct Step {
    Call bad, good;
};

const std::vector<Step> kSteps = {
    {{0.5f, 1.0f}, {0.5f, 1.0f}},  // a ramp down begins
    {{kNaN, {}}, {0.5f, {}}},
    {{kInf, {}}, {0.5f, {}}},
    {{0.8f, kNaN}, {0.8f, 0.8f}},
    {{0.3f, kInf}, {0.3f, 0.3f}},
    {{-kInf, -kInf}, {0.3f, 0.3f}},
    {{1.0f, {}}, {1.0f, {}}},  // and up again
    {{kNaN, {}, false}, {1.0f, {}, false}},
    {{0.6f, {}}, {0.6f, {}}},
};

struct Played {
    std::vector<std::vector<float>> blocks;  // every output channel of every block, one after the other
    std::vector<float> states;
    bool allTaken = true;
};

// Runs the calls on a thread of its own, so that a design drawing random numbers draws the same ones each time.
Played Play(OrbelaneInterface& o, const SubjectId& id, bool bad) {
    Played played;
    std::thread([&] {
        const auto subject = MakeSubject(o, id);
        subject->Configure(kRate);
        GuardedChannels in(subject->Inputs(), kBlock, 0.0f);
        GuardedChannels out(std::max(subject->Outputs(), 1), kBlock, 0.0f);
        float state = 1.0f;
        for (size_t s = 0; s < kSteps.size(); ++s) {
            const Call& call = bad ? kSteps[s].bad : kSteps[s].good;
            FillNoise(in, static_cast<std::uint32_t>(s + 1));
            if (call.stateBefore) state = *call.stateBefore;
            played.allTaken = subject->Process(in.ConstPointers(), out.Pointers(), kBlock, call.gain,
                                               call.withState ? &state : nullptr) &&
                              played.allTaken;
            std::vector<float> block;
            for (int c = 0; c < subject->Outputs(); ++c)
                block.insert(block.end(), out.Channel(c), out.Channel(c) + kBlock);
            played.blocks.push_back(std::move(block));
            played.states.push_back(state);
        }
    }).join();
    return played;
}

class BadGain : public HostTest, public testing::WithParamInterface<SubjectId> {};

TEST_P(BadGain, IsIgnoredAndABadStateIsTakenAsTheTarget) {
    if (!MakeSubject(*orbelane_, GetParam())->Present()) GTEST_SKIP() << "not in this build";
    const Played bad = Play(*orbelane_, GetParam(), true);
    const Played good = Play(*orbelane_, GetParam(), false);
    ASSERT_TRUE(good.allTaken);
    EXPECT_TRUE(bad.allTaken);
    for (size_t s = 0; s < kSteps.size(); ++s) {
        EXPECT_TRUE(std::isfinite(bad.states[s])) << "block " << s << " handed back " << bad.states[s];
        EXPECT_EQ(bad.states[s], good.states[s]) << "block " << s;
        EXPECT_TRUE(bad.blocks[s] == good.blocks[s]) << "block " << s;
    }
}

std::vector<SubjectId> WithGain() {
    std::vector<SubjectId> subjects;
    for (const SubjectId& id : AllSubjects())
        if (id.family != Family::PowerMapMeter && id.family != Family::DOAMeter &&
            !(id.family == Family::Codec && id.kind >= 4))
            subjects.push_back(id);
    subjects.push_back({"RoomEncoderCodec", Family::Codec, 1, Variant::Room});
    return subjects;
}

INSTANTIATE_TEST_SUITE_P(Everything, BadGain, testing::ValuesIn(WithGain()), SubjectName);

}  // namespace
