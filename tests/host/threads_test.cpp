// Hosts call from many threads at once. Audio threads run every codec type while other threads create,
// configure, switch room type and format, move stems, rotate, read meters, dump and destroy. Under the thread
// sanitizer this shows no race and no deadlock; everywhere it shows that codecs left alone are not disturbed.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "library.h"
#include "subjects.h"

namespace {

constexpr int kCodecTypes[] = {1, 2, 3, 4, 5};
constexpr int kBlock = 256;
constexpr int kBlocks = 60;
constexpr int kRate = 48000;

constexpr int kRetries = 100000;
constexpr int kChurnRounds = 20;  // at the least: four of every type, a decoder twice on each output
constexpr HostFormat kHeadphoneFormat = 29;

// The samples that a codec of a type gives for kBlocks blocks of fixed noise, one vector per block.
using Take = std::vector<std::vector<float>>;

// A block refused because it met a dump of every codec changed nothing, so it is simply offered again.
Take Play(Subject& subject, int retries) {
    GuardedChannels in(subject.Inputs(), kBlock, 0.0f);
    GuardedChannels out(subject.Outputs(), kBlock, 0.0f);
    Take take;
    for (int b = 0; b < kBlocks; ++b) {
        FillNoise(in, static_cast<std::uint32_t>(b + 3));
        int tries = 0;
        while (!subject.Process(in.ConstPointers(), out.Pointers(), kBlock, 0.8f, nullptr)) {
            if (++tries > retries) return {};
            std::this_thread::yield();
        }
        std::vector<float> block;
        for (int c = 0; c < out.Count(); ++c) block.insert(block.end(), out.Channel(c), out.Channel(c) + kBlock);
        take.push_back(std::move(block));
    }
    return take;
}

Take MakeAndPlay(OrbelaneInterface& o, const SubjectId& id, int retries) {
    const auto subject = MakeSubject(o, id);
    subject->Configure(kRate);
    return Play(*subject, retries);
}

// Churns on codecs of its own: each round creates one of every type in turn, configures it, changes what can
// be changed, dumps it and destroys it, while a partner thread processes whatever it finds under the handles.
// Configurations stay at first and second order, so that the designs that hold a codec (and, for the meters,
// the registry) stay short also under a sanitizer. Alternate rounds of a decoder render to headphones.
void Churn(OrbelaneInterface& o, std::atomic<CodecHandle>* shared, std::atomic<bool>& stop, int seed) {
    for (int round = 0; !stop.load() || round < kChurnRounds; ++round) {
        const int type = kCodecTypes[(round + seed) % 5];
        const CodecHandle h = o.CreateCodec(type, -1, 0, 0);
        shared[type - 1].store(h);
        const float angle = static_cast<float>((round * 53 + seed) % 360 - 180);
        const int channels = round % 2 ? 4 : 9;
        o.SetCodecIO(h, 2 + round % 3, channels, -1);
        o.SetCodecSampleRate(h, round % 2 ? 44100 : 48000);
        if (round / 5 % 2)
            o.ConfigureDecoder(h, channels, 2, kHeadphoneFormat);
        else
            o.ConfigureDecoder(h, channels, 2 + round % 4, -1);
        o.SetDecoderStem(h, round % 4, round % 4, angle, angle / 3.0f);
        o.SetEncoderRoomType(h, round % 4);
        o.SetEncoderStem(h, round % 2, angle, angle / 4.0f, 1.5f);
        o.SetCodecRotation(h, angle, -angle / 2.0f, angle / 3.0f);
        o.SetCodecAccumulate(h, round % 2 == 0);
        o.SetPowerMapDisplayWidth(h, 40 + round % 3 * 20);
        o.SetPowerMapFieldOfView(h, round % 2 ? 90 : 360);
        PowerMapReadout map{};
        o.ReadPowerMap(h, &map);
        DOAReadout doa{};
        o.ReadDOA(h, &doa);
        o.SetCodecName(h, "churn");
        o.DumpCodec(h);
        o.GetCodecLatency(h);
        std::this_thread::yield();
        o.DestroyCodec(h);
    }
}

// Processes whatever codec a churning thread has under its handles; most calls meet a codec being set up or
// already gone, and must then simply return.
void Disturb(OrbelaneInterface& o, std::atomic<CodecHandle>* shared, std::atomic<bool>& stop) {
    GuardedChannels in(64, kBlock, 0.1f);
    GuardedChannels out(64, kBlock, 0.0f);
    for (int i = 0; !stop.load(); ++i) {
        const CodecHandle h = shared[i % 5].load();
        float state = 1.0f;
        o.ProcessCodec(h, in.ConstPointers(), out.Pointers(), kBlock, 0.5f, &state);
        PowerMapReadout map{};
        o.ReadPowerMap(h, &map);
        DOAReadout doa{};
        o.ReadDOA(h, &doa);
    }
}

class Threads : public HostTest {};

TEST_F(Threads, CodecsLeftAloneGiveTheSameSamplesWhileOthersChurn) {
    std::vector<SubjectId> codecs;
    for (const SubjectId& id : AllSubjects())
        if (id.family == Family::Codec && MakeSubject(*orbelane_, id)->Present()) codecs.push_back(id);
    if (codecs.empty()) GTEST_SKIP() << "no codec in this build";

    // Each codec is made, configured and run on a thread of its own, alone and then together with the churn:
    // a design that draws random numbers draws them from its thread's own sequence.
    std::vector<Take> alone(codecs.size());
    for (size_t i = 0; i < codecs.size(); ++i) {
        std::thread([&] { alone[i] = MakeAndPlay(*orbelane_, codecs[i], 0); }).join();
        ASSERT_FALSE(alone[i].empty()) << codecs[i].name << " refused a block when run alone";
    }

    testing::internal::CaptureStderr();  // the dumps
    std::atomic<bool> stop{false};
    std::atomic<CodecHandle> shared[2][5] = {};
    std::vector<std::thread> churners;
    for (int t = 0; t < 2; ++t) {
        churners.emplace_back(Churn, std::ref(*orbelane_), shared[t], std::ref(stop), t * 2);
        churners.emplace_back(Disturb, std::ref(*orbelane_), shared[t], std::ref(stop));
    }
    churners.emplace_back([&] {
        while (!stop.load()) {
            orbelane_->DumpCodec(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::vector<Take> together(codecs.size());
    std::vector<std::thread> audio;
    for (size_t i = 0; i < codecs.size(); ++i)
        audio.emplace_back([&, i] { together[i] = MakeAndPlay(*orbelane_, codecs[i], kRetries); });
    for (auto& t : audio) t.join();
    stop.store(true);
    for (auto& t : churners) t.join();
    testing::internal::GetCapturedStderr();

    for (size_t i = 0; i < codecs.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << codecs[i].name;
}

// The head turns and the field rotates from other threads while the codec plays: every block is taken (a
// rotation holds no codec lock) and the output stays finite; the thread sanitizer watches the angles.
TEST_F(Threads, RotationsFromOtherThreadsReachCodecsWhilePlaying) {
    for (const SubjectId& id : AllSubjects()) {
        if (id.family != Family::Codec || (id.kind != 2 && id.kind != 3)) continue;
        SCOPED_TRACE(id.name);
        const auto subject = MakeSubject(*orbelane_, id);
        if (!subject->Present()) continue;
        subject->Configure(kRate);
        std::atomic<bool> done{false};
        std::vector<std::thread> turners;
        for (int t = 0; t < 2; ++t)
            turners.emplace_back([&, t] {
                for (int step = t; !done.load(); step += 2) subject->Touch(step);
            });
        GuardedChannels in(subject->Inputs(), kBlock, 0.0f);
        GuardedChannels out(subject->Outputs(), kBlock, 0.0f);
        int taken = 0;
        bool finite = true;
        for (int b = 0; b < kBlocks; ++b) {
            FillNoise(in, static_cast<std::uint32_t>(b + 1));
            taken += subject->Process(in.ConstPointers(), out.Pointers(), kBlock, 1.0f, nullptr) ? 1 : 0;
            finite = finite && out.AllFinite() && out.GuardsIntact();
        }
        done.store(true);
        for (auto& t : turners) t.join();
        EXPECT_EQ(taken, kBlocks);
        EXPECT_TRUE(finite);
    }
}

}  // namespace
