// A decoder's blocks beside other threads' calls on it: a block waits for at most the one configuration under
// way when it arrives, and reading the decoder never makes a block fail.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "decoder_signals.h"
#include "library.h"

namespace {

constexpr int kDecoder = static_cast<int>(CodecType::Decoder);
constexpr int kFrames = 512;

class DecoderThreads : public HostTest {};

TEST_F(DecoderThreads, ABlockWaitsForAtMostOneConfigurationOfAReconfiguringLoop) {
    struct Case {
        const char* name;
        int outputs;
        HostFormat format, otherFormat;
        int configurations;
    };
    // Each configuration alternates between orders 7 and 6, and for headphones between a new binaural node and a
    // loudspeaker one, so that every one designs the decoder anew and takes long beside the moments for which a
    // loaded machine may deschedule the block's thread.
    for (const Case& c : {Case{"22 loudspeakers", 22, 1, 1, 12}, Case{"headphones", 2, 29, 1, 12}}) {
        const CodecHandle h = orbelane_->CreateCodec(kDecoder, -1, 0, 0);
        ASSERT_EQ(orbelane_->ConfigureDecoder(h, 64, c.outputs, c.format), 1);
        std::atomic<int> started{0}, finished{0};
        std::thread configurer([&] {
            for (int i = 0; i < c.configurations; ++i) {
                started.fetch_add(1);
                EXPECT_EQ(orbelane_->ConfigureDecoder(h, i % 2 ? 64 : 49, c.outputs, i % 2 ? c.format : c.otherFormat),
                          1);
                finished.fetch_add(1);
            }
        });
        const Bus in = NoisePlaneWave(7, 30.0, 0.0, kFrames, 3);
        Bus out(c.outputs, kFrames);
        // Configurations that began after a block was called and ended before it returned: the block waited
        // for each of them. At most one may have been on its way into the codec when the block arrived. Only
        // blocks that ran are counted: one that returned false came back without waiting for the codec, and
        // counting it would only measure how long this thread was descheduled during the call.
        int mostOvertaking = 0, ran = 0;
        while (finished.load() < c.configurations) {
            const int before = started.load();
            if (!orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), kFrames, 1.0f, nullptr))
                continue;
            mostOvertaking = std::max(mostOvertaking, finished.load() - before);
            ++ran;
        }
        configurer.join();
        EXPECT_LE(mostOvertaking, 1) << c.name << ": a block waited for " << mostOvertaking
                                     << " configurations that came after it (" << ran << " blocks ran)";
        orbelane_->DestroyCodec(h);
    }
}

TEST_F(DecoderThreads, ReadingADecoderNeverMakesItsBlocksFail) {
    for (const HostFormat format : {1, 29}) {
        const CodecHandle h = orbelane_->CreateCodec(kDecoder, -1, 0, 0);
        ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, format == 29 ? 2 : 11, format), 1);
        const int outputs = format == 29 ? 2 : 11;
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();  // the dumps
        std::thread reader([&] {
            while (!stop.load()) {
                (void)orbelane_->GetCodecLatency(h);
                int inputs = 0, count = 0;
                HostFormat stored = 0;
                orbelane_->GetCodecIO(h, &inputs, &count, &stored);
                (void)orbelane_->FindCodec(kDecoder, 2, (h >> 12) & 0xfff, 0);
                orbelane_->DumpCodec(h);
            }
        });
        const Bus in = NoisePlaneWave(3, 30.0, 0.0, kFrames, 5);
        Bus out(outputs, kFrames);
        int failed = 0;
        constexpr int kBlocks = 3000;
        for (int b = 0; b < kBlocks; ++b)
            failed +=
                orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), kFrames, 1.0f, nullptr)
                    ? 0
                    : 1;
        stop = true;
        reader.join();
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed, 0) << "format " << format << ": " << failed << " of " << kBlocks << " blocks failed";
        orbelane_->DestroyCodec(h);
    }
}

}  // namespace
