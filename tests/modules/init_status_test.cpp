/*
 * Tests the handshake that keeps a module's rebuild and its audio frames apart. A rebuild runs
 * from BeginRebuild to FinishRebuild and a frame from BeginFrame to EndFrame; a frame is refused
 * until a rebuild has finished, and a rebuild waits for a running frame. The threaded tests hold
 * one side open, check that the other is blocked, then release it.
 */
#include "modules/common/init_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

TEST(InitStatus, RebuildRunsOnlyWhenAskedAndEndsReady) {
    InitStatus s;
    EXPECT_EQ(s.Get(), INIT_STATUS_NEEDS_INIT);
    EXPECT_FALSE(s.BeginFrame()) << "no frame before the first rebuild";
    EXPECT_TRUE(s.Idle());

    ASSERT_TRUE(s.BeginRebuild());
    EXPECT_EQ(s.Get(), INIT_STATUS_INITIALISING);
    char text[kProgressTextBytes];
    s.CopyProgressText(text);
    EXPECT_STREQ(text, "Initialising");
    s.Progress("Computing decoder", 0.2f);
    EXPECT_FLOAT_EQ(s.GetProgress(), 0.2f);
    s.FinishRebuild();
    s.CopyProgressText(text);
    EXPECT_STREQ(text, "Done!");
    EXPECT_FLOAT_EQ(s.GetProgress(), 1.0f);
    EXPECT_EQ(s.Get(), INIT_STATUS_READY);
    EXPECT_FALSE(s.BeginRebuild()) << "a ready module does not rebuild";

    ASSERT_TRUE(s.BeginFrame());
    EXPECT_FALSE(s.Idle());
    s.EndFrame();
    EXPECT_TRUE(s.Idle());
}

TEST(InitStatus, LongTextIsCutAndTerminated) {
    InitStatus s;
    const std::string longText(400, 'x');
    // 400 characters exceed the buffer, so the stored text must fill it up to the terminator.
    s.Progress(longText, 0.5f);
    char text[kProgressTextBytes];
    s.CopyProgressText(text);
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(kProgressTextBytes - 1));
}

TEST(InitStatus, RebuildWaitsForTheFrameInProgress) {
    InitStatus s;
    ASSERT_TRUE(s.BeginRebuild());
    s.FinishRebuild();
    ASSERT_TRUE(s.BeginFrame());
    // Requesting a rebuild must not block on the open frame: this same thread has yet to end it.
    s.Set(INIT_STATUS_NEEDS_INIT);

    std::atomic<bool> started{false};
    std::thread rebuild([&] {
        ASSERT_TRUE(s.BeginRebuild());
        started = true;
        s.FinishRebuild();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(started) << "the rebuild must not start while a frame runs";
    // The state changes before the wait for the frame begins, so other threads already see the
    // rebuild as claimed.
    EXPECT_EQ(s.Get(), INIT_STATUS_INITIALISING);
    // The frame has to end before the join, or both threads would wait for ever.
    s.EndFrame();
    rebuild.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(s.Get(), INIT_STATUS_READY);
}

TEST(InitStatus, NeedsInitRequestWaitsForTheRunningRebuild) {
    InitStatus s;
    ASSERT_TRUE(s.BeginRebuild());
    std::atomic<bool> stored{false};
    std::thread setter([&] {
        s.Set(INIT_STATUS_NEEDS_INIT);
        stored = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored);
    // FinishRebuild stores READY first and only then lets the blocked Set through; in the other
    // order READY would overwrite the request.
    s.FinishRebuild();
    setter.join();
    EXPECT_EQ(s.Get(), INIT_STATUS_NEEDS_INIT) << "the request made during the rebuild survives it";
}

}  // namespace
