// Exhausted memory while a codec or node is made, configured and given its first block: each allocation of
// that road fails in turn (a sample of them where there are thousands). The failure reaches the caller as
// std::bad_alloc, nothing leaks, no lock or init status stays held, so the same codec or node (or a new one,
// when making it failed) then configures and plays, and the registry is as it was.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/library.h"
#include "host/subjects.h"
#include "support/counting_malloc.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 700;               // longer than the longest frame, so the first block runs one
constexpr std::size_t kExhaustive = 400;  // roads with more allocations than this are sampled
constexpr auto kHangLimit = std::chrono::seconds(60);

// Ends the process when an attempt takes longer than any configuration can: a lock or an init status left held
// makes the next call wait for ever. It allocates nothing while it watches, so that it cannot disturb the
// counts of the thread it watches.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  const long seen = attempt_;
                  if (!wake_.wait_for(lock, kHangLimit, [&] { return done_ || attempt_ != seen; })) {
                      std::fprintf(stderr, "hung in %s at allocation %zu\n", name_, failAt_);
                      std::abort();
                  }
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Enter(const char* name, std::size_t failAt) {
        {
            std::lock_guard lock(mutex_);
            name_ = name;
            failAt_ = failAt;
            ++attempt_;
        }
        wake_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    const char* name_ = "";
    std::size_t failAt_ = 0;
    long attempt_ = 0;
    bool done_ = false;
    std::thread thread_;
};

// The indexes of the allocations to fail: all of them up to kExhaustive, else the first and last ones and an
// even spread between.
std::vector<std::size_t> Failures(std::size_t total) {
    std::vector<std::size_t> picks;
    if (total <= kExhaustive) {
        for (std::size_t i = 0; i < total; ++i) picks.push_back(i);
        return picks;
    }
    constexpr std::size_t kEnds = 50;
    for (std::size_t i = 0; i < kEnds; ++i) picks.push_back(i);
    const std::size_t middle = kExhaustive - 2 * kEnds;
    for (std::size_t k = 0; k < middle; ++k) picks.push_back(kEnds + k * (total - 2 * kEnds) / middle);
    for (std::size_t i = total - kEnds; i < total; ++i) picks.push_back(i);
    return picks;
}

class NoMemory : public HostTest, public testing::WithParamInterface<SubjectId> {
protected:
    // Every codec in the registry, as its dumps print it.
    std::string Registry() {
        testing::internal::CaptureStderr();
        orbelane_->DumpCodec(-1);
        return testing::internal::GetCapturedStderr();
    }

    // The road under test: make, configure at third order, play one block.
    static void Road(OrbelaneInterface& o, const SubjectId& id, std::unique_ptr<Subject>& subject, GuardedChannels& in,
                     GuardedChannels& out) {
        subject = MakeSubject(o, id);
        subject->Configure(kRate);
        subject->Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr);
    }

    // A subject that came through a failure configures again and plays finite samples inside its buffers.
    static void ExpectWorks(Subject& subject, GuardedChannels& in, GuardedChannels& out) {
        subject.Configure(kRate);
        for (int b = 0; b < 3; ++b) {
            FillNoise(in, static_cast<std::uint32_t>(b + 1));
            ASSERT_TRUE(subject.Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr)) << "block " << b;
            ASSERT_TRUE(out.AllFinite() && out.GuardsIntact()) << "block " << b;
        }
    }
};

TEST_P(NoMemory, EachFailedAllocationReachesTheCallerAndLeavesNothingBehind) {
    const SubjectId& id = GetParam();
    if (!MakeSubject(*orbelane_, id)->Present()) GTEST_SKIP() << "not in this build";
    // A bystander codec that must come through every failure untouched.
    const CodecHandle bystander = orbelane_->CreateCodec(1, 1, 2, 3);
    ASSERT_EQ(orbelane_->SetCodecIO(bystander, 2, 9, -1), 1);
    const std::string registry = Registry();

    GuardedChannels in(64, kBlock, 0.0f);
    GuardedChannels out(64, kBlock, 0.0f);
    FillNoise(in, 1);
    // A clean run counts the road's allocations, and builds what the process keeps for good: direction grids,
    // tables, runtime buffers and the test framework's own. So does a first exception: the runtime resizes the
    // thread's table of library storage lazily after a library was loaded.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    std::size_t total = 0;
    {
        SCOPED_TRACE("clean run");
        std::unique_ptr<Subject> subject;
        {
            MallocCounter counter;
            Road(*orbelane_, id, subject, in, out);
            total = counter.count();
        }
        ExpectWorks(*subject, in, out);
    }
    ASSERT_GT(total, 0u);

    Watchdog watchdog;
    for (std::size_t failAt : Failures(total)) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " of " << total);
        watchdog.Enter(id.name.c_str(), failAt);
        const std::size_t bytes = BytesInUse();
        std::unique_ptr<Subject> subject;
        bool threw = false, fired = false;
        {
            MallocFailure failure(failAt);
            try {
                Road(*orbelane_, id, subject, in, out);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = failure.fired();
        }
        EXPECT_EQ(threw, fired) << (fired ? "a failed allocation was swallowed" : "bad_alloc without a failure");
        if (!subject) subject = MakeSubject(*orbelane_, id);
        ExpectWorks(*subject, in, out);
        subject.reset();
        EXPECT_EQ(BytesInUse(), bytes) << "bytes left behind";
        EXPECT_EQ(Registry(), registry);
        if (HasFailure()) break;  // one allocation's report says enough
    }
}

// Beside every subject of the host tests, the encoder codec whose room-type change swaps its node for a room:
// the swap makes the room node and hands it the settings of the old one.
std::vector<SubjectId> NoMemorySubjects() {
    std::vector<SubjectId> subjects = AllSubjects();
    subjects.push_back({"RoomEncoderCodec", Family::Codec, 1, Variant::Room});
    return subjects;
}

INSTANTIATE_TEST_SUITE_P(Everything, NoMemory, testing::ValuesIn(NoMemorySubjects()), SubjectName);

}  // namespace
