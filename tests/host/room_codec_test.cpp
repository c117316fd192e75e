#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "library.h"

// Swapping an encoder's node for a room type while other threads read the codec must never reach a node that
// the swap deleted. Run under the address sanitizer, a read of a deleted node fails the test program.
TEST_F(HostTest, RoomTypeSwapsRaceSafelyWithLatencyDumpAndBlocks) {
    const CodecHandle handle = orbelane_->CreateCodec(1, 0, 0, 0);
    ASSERT_EQ(orbelane_->SetCodecIO(handle, 4, 16, -1), 1);
    std::atomic<bool> done{false};
    std::atomic<int> latencies{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        ++started;
        do {
            const int latency = orbelane_->GetCodecLatency(handle);
            if (latency == 64 || latency == 256) ++latencies;
        } while (!done);
    });
    readers.emplace_back([&] {
        std::vector<std::vector<float>> in(4, std::vector<float>(256, 0.1f)), out(16, std::vector<float>(256));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : out) op.push_back(c.data());
        ++started;
        while (!done) {
            orbelane_->ProcessCodec(handle, ip.data(), op.data(), 256, 1.0f, nullptr);
            std::this_thread::yield();
        }
    });
    while (started < 2) std::this_thread::yield();
    // Bounded in count and in time: the readers may hold the codec lock for most of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < deadline; ++i) {
        orbelane_->SetEncoderRoomType(handle, i % 3 == 0 ? 0 : 1 + i % 3);
        orbelane_->SetEncoderStem(handle, i % 4, 10.0f * i, 0.0f, 0.5f);
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(latencies.load(), 0);
    orbelane_->DestroyCodec(handle);
}
