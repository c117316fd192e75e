/*
 * Pins what DebugPrint writes to stderr, and how a codec handle packs a type and three host
 * numbers into 32 bits and gives them back.
 */
#include "codecs/debug_print.h"

#include <gtest/gtest.h>

#include <string>

#include "codecs/codec_handle.h"

namespace {

TEST(DebugPrint, FormatsOneLineAndEndsIt) {
    testing::internal::CaptureStderr();
    DebugPrint("Codec %d not found", 42);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Codec 42 not found\r\n");
}

TEST(DebugPrint, CutsLongTextAt1023Characters) {
    const std::string longText(3000, 'x');
    testing::internal::CaptureStderr();
    DebugPrint("%s", longText.c_str());
    // The limit counts the text alone: the line end follows the cut, 1025 characters in all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(1023, 'x') + "\r\n");
}

TEST(CodecHandle, PacksWithoutMaskingAndWraps) {
    static_assert(MakeHandle(1, 2, 0, 0) == 33554433);
    // The type sits at bit 0, host C at bit 3 (7 x 8 = 56), host B at bit 12 (5 x 4096 = 20480)
    // and host A at bit 24 (3 x 2^24).
    static_assert(MakeHandle(1, 3, 5, 7) == 1 + 56 + 20480 + 50331648);
    // A counter beyond its 12 bits carries into host A.
    static_assert(MakeHandle(1, 2, 4096, 0) == MakeHandle(1, 3, 0, 0));
    // Wide fields wrap as a 32-bit pattern instead of overflowing.
    EXPECT_EQ(MakeHandle(0, 200, 0, 0), static_cast<CodecHandle>(200u << 24));
    const CodecHandle h = MakeHandle(5, 31, 4095, 511);
    EXPECT_EQ(HandleType(h), 5);
    EXPECT_EQ(HandleHostA(h), 31);
    EXPECT_EQ(HandleHostB(h), 4095);
    EXPECT_EQ(HandleHostC(h), 511);
}

}  // namespace
