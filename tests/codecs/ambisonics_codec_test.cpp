/*
 * Exercises AmbisonicsCodec through a subclass that supplies only a constructor and a latency, so
 * every result here comes from the base class. Settings read back as given, Process refuses the
 * block, and the text is cut to a fixed length.
 */
#include "codecs/ambisonics_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PlainCodec final : public AmbisonicsCodec {
public:
    PlainCodec() : AmbisonicsCodec(4, 2, -1) {}
    int GetLatency() override { return 0; }
};

TEST(AmbisonicsCodec, BaseSlots) {
    PlainCodec codec;
    EXPECT_EQ(codec.SetIO(3, 9, 17), 1);
    EXPECT_EQ(codec.GetInputCount(), 3);
    EXPECT_EQ(codec.GetOutputCount(), 9);
    EXPECT_EQ(codec.GetHostFormat(), 17);
    EXPECT_EQ(codec.SetSampleRate(44100), 1);
    EXPECT_EQ(codec.SetAccumulate(true), 1);
    float sample = 0.0f;
    float* out[1] = {&sample};
    const float* in[1] = {&sample};
    EXPECT_FALSE(codec.Process(in, out, 1, 1.0f, nullptr));

    testing::internal::CaptureStderr();
    // The handle is 1 + 2 x 2^24, which agrees with the type 1 and host 2, 0, 0 passed beside it;
    // the I/O pair comes from SetIO above.
    codec.Dump(33554433, 1, 2, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Codec Handle: 33554433, type 1\r\n        Host: 2, 0, 0\r\n         I/O: 3, 9\r\n");
}

TEST(AmbisonicsCodec, TextKeepsAtMost128CharactersAndNullIsEmpty) {
    PlainCodec codec;
    EXPECT_EQ(codec.Text()[0], '\0');
    const std::string longText(200, 'a');
    codec.SetText(longText.c_str());
    const CodecText kept = codec.Text();
    EXPECT_EQ(std::string(kept.data()), std::string(128, 'a'));
    codec.SetText("short");
    const CodecText shorter = codec.Text();
    EXPECT_EQ(std::string(shorter.data()), "short");
    // The 128 characters stored before must not show through behind the shorter text.
    for (size_t i = 5; i < shorter.size(); ++i) ASSERT_EQ(shorter[i], '\0') << "the rest is zero-filled";
    codec.SetText(nullptr);
    EXPECT_EQ(codec.Text()[0], '\0');
}

}  // namespace
