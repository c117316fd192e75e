/*
 * Checks the bookkeeping side of the interface: how handles and layout codes are packed, what
 * calls on absent handles return, and which kinds and sample rates are refused. The fixture loads
 * the library anew for each test, so the registry starts out empty and no codec carries over.
 * Refusals are mostly tested by setting a known value first and showing that it survives.
 */
#include <memory>
#include <string>
#include <vector>

#include "library.h"
#include "orbelane/Nodes.h"
#include "support/debug_text.h"

namespace {

using Registry = HostTest;

TEST_F(Registry, HandlesPackTheirFields) {
    // The type sits in the lowest bits, the fourth argument from bit 3 (7 * 8 = 56), the third
    // from bit 12 (5 * 4096 = 20480) and the second from bit 24 (3 * 16777216 = 50331648).
    EXPECT_EQ(orbelane_->MakeHandle(1, 3, 5, 7), 1 + 56 + 20480 + 50331648);
    EXPECT_EQ(orbelane_->GetCodecType(orbelane_->MakeHandle(5, 3, 5, 7)), 5);
    EXPECT_EQ(orbelane_->GetCodecTypeForIO(false, true), CodecType::Encoder);
    EXPECT_EQ(orbelane_->GetCodecTypeForIO(true, false), CodecType::Decoder);
    EXPECT_EQ(orbelane_->GetCodecTypeForIO(true, true), CodecType::CrossCoder);
    EXPECT_EQ(orbelane_->GetCodecTypeForIO(false, false), CodecType::None);
}

TEST_F(Registry, TypesWithoutACodecRegisterNothing) {
    for (int type : {0, 6, 7}) {
        // The packed handle comes back even though nothing was registered, so a handle alone does
        // not prove that a codec exists; FindCodec does.
        EXPECT_EQ(orbelane_->CreateCodec(type, 1, 2, 3), orbelane_->MakeHandle(type, 1, 2, 3)) << type;
        EXPECT_EQ(orbelane_->FindCodec(type, 1, 2, 3), -1) << type;
    }
}

TEST_F(Registry, AbsentHandlesChangeNothing) {
    const CodecHandle absent = orbelane_->MakeHandle(1, 9, 9, 9);
    // Starting at 7 tells a written zero from an untouched value: the counts are cleared, the
    // format is left as it was.
    int inputs = 7, outputs = 7;
    HostFormat format = 7;
    orbelane_->GetCodecIO(absent, &inputs, &outputs, &format);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    EXPECT_EQ(format, 7);
    orbelane_->GetCodecIO(absent, nullptr, nullptr, nullptr);

    EXPECT_EQ(orbelane_->SetCodecIO(absent, 1, 4, -1), 0);
    EXPECT_EQ(orbelane_->SetCodecInputs(absent, 1), 0);
    EXPECT_EQ(orbelane_->SetCodecOutputs(absent, 4, -1), 0);
    EXPECT_EQ(orbelane_->SetCodecSampleRate(absent, 44100), 0);
    EXPECT_EQ(orbelane_->SetCodecAccumulate(absent, true), 0);
    EXPECT_EQ(orbelane_->SetCodecIODirect(absent, 1, 4, -1), 0);
    EXPECT_EQ(orbelane_->GetCodecLatency(absent), 0);
    EXPECT_EQ(orbelane_->GetCodecLatency(-1), 0);
    EXPECT_EQ(orbelane_->ConfigureDecoder(absent, 4, 2, -1), 0);
    EXPECT_EQ(orbelane_->SetDecoderStem(absent, 0, 0, 0.0f, 0.0f), 0);
    PowerMapReadout map{};
    DOAReadout doa{};
    EXPECT_EQ(orbelane_->ReadPowerMap(absent, &map), 0);
    EXPECT_EQ(orbelane_->ReadDOA(absent, &doa), 0);
    EXPECT_EQ(orbelane_->ReadPowerMap(absent, nullptr), 0);
    float sample = 0.0f;
    float* out[1] = {&sample};
    const float* in[1] = {&sample};
    // The buffers, length and gain are all usable here, so the absent handle is the only ground
    // for refusal.
    EXPECT_FALSE(orbelane_->ProcessCodec(absent, in, out, 1, 1.0f, nullptr));
    orbelane_->SetCodecName(absent, nullptr);
    orbelane_->SetEncoderStem(absent, 0, 10.0f, 0.0f, 1.0f);
    orbelane_->SetEncoderRoomType(absent, 2);
    orbelane_->SetCodecRotation(absent, 1.0f, 2.0f, 3.0f);
    orbelane_->DestroyCodec(absent);
    orbelane_->SetName(0, nullptr);
    orbelane_->SetName(0, "host");

    // The comparison below covers both dumps: one line for the absent handle, and not a character
    // for -1.
    const std::string dumped = CaptureDebugText([&] {
        orbelane_->DumpCodec(absent);
        orbelane_->DumpCodec(-1);  // an empty registry dumps nothing
    });
    EXPECT_EQ(dumped, "Codec " + std::to_string(absent) + " not found\r\n");
}

TEST_F(Registry, ConversionsRefuseWhatLiesOutside) {
    // Order n needs (n + 1) squared channels, and a count between two squares gives the lower
    // order: 8 is short of 9, so it yields 1. Counts of 0 and 65 lie outside and yield 0, the same
    // as a real order 0.
    const int orders[][2] = {{3, 0}, {4, 1}, {8, 1}, {9, 2}, {48, 5}, {49, 6}, {63, 6}, {64, 7}, {0, 0}, {65, 0}};
    for (const auto& [count, order] : orders) EXPECT_EQ(orbelane_->OrderFromChannelCount(count), order) << count;
    EXPECT_EQ(orbelane_->ChannelCountFromOrder(7), 64);
    EXPECT_EQ(orbelane_->ChannelCountFromOrder(8), 0);
    EXPECT_EQ(orbelane_->ChannelCountFromOrder(-1), 0);
    // 4101 is 5 + 4096: the channel count in the low bits and the variant from bit 12.
    EXPECT_EQ(orbelane_->MakeLayoutCode(5, 1, 0), 4101);
    EXPECT_EQ(orbelane_->GetLayoutVariant(4101), 1);
    EXPECT_EQ(orbelane_->GetLayoutChannelCount(4101), 5);
    EXPECT_EQ(orbelane_->GetLayoutExtra(orbelane_->MakeLayoutCode(1, 0, 63)), 63);
}

TEST_F(Registry, NodeFactoriesAndRegistryRefuseUnknownKinds) {
    EXPECT_EQ(orbelane_->CreateEncoderNode(static_cast<EncoderKind>(3)), nullptr);
    EXPECT_EQ(orbelane_->CreateDecoderNode(static_cast<DecoderKind>(-1)), nullptr);
    EXPECT_EQ(orbelane_->CreateTransformerNode(static_cast<TransformerKind>(9)), nullptr);
    EXPECT_EQ(orbelane_->CreatePowerMapMeterNode(1), nullptr);
    EXPECT_EQ(orbelane_->CreateDOAMeterNode(1), nullptr);

    ambisonics::CodecMap* map = orbelane_->GetCodecMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, orbelane_->GetCodecMapAlias());
    // The key is 12. A refused GetOrCreate must not leave an empty entry behind, which is why
    // IsFree and Find are asked afterwards.
    const NodeKey key = 4 | (1u << 3);
    EXPECT_EQ(map->GetOrCreate(key), nullptr);
    EXPECT_TRUE(map->IsFree(key));
    EXPECT_EQ(map->Find(key), nullptr);
}

}  // namespace

TEST_F(Registry, EveryNodeRefusesSampleRatesItCannotRun) {
    // The factories hand over ownership. The vector ends with the test body, before the fixture
    // closes the library, so the nodes are deleted while it is still loaded.
    std::vector<std::unique_ptr<ambisonics::Node>> nodes;
    for (int kind = 0; kind <= 2; ++kind) {
        nodes.emplace_back(orbelane_->CreateEncoderNode(static_cast<EncoderKind>(kind)));
        nodes.emplace_back(orbelane_->CreateTransformerNode(static_cast<TransformerKind>(kind)));
    }
    for (int kind = 0; kind <= 4; ++kind)
        nodes.emplace_back(orbelane_->CreateDecoderNode(static_cast<DecoderKind>(kind)));
    nodes.emplace_back(orbelane_->CreatePowerMapMeterNode(0));
    nodes.emplace_back(orbelane_->CreateDOAMeterNode(0));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A factory returns null for a kind that was left out, and the index i still names the
        // same node in the failure message.
        if (!nodes[i]) continue;  // not in this build
        // The valid rate goes in first, so that a refused one which slipped through would show in
        // GetSampleRate.
        nodes[i]->SetSampleRate(96000);
        for (int rate : {0, -48000, 768001, 2147483647}) nodes[i]->SetSampleRate(rate);
        EXPECT_EQ(nodes[i]->GetSampleRate(), 96000) << "node " << i;
    }
}

TEST_F(Registry, EveryCodecRefusesSampleRatesItCannotRun) {
    for (int type = 1; type <= 5; ++type) {
        const CodecHandle handle = orbelane_->CreateCodec(type, 7, type, 0);
        // CreateCodec returns a handle for absent types too, so only the lookup can tell whether
        // there is a codec to test.
        if (orbelane_->FindCodec(type, 7, type, 0) != handle) continue;  // not in this build
        for (int rate : {0, -48000, 768001, 2147483647})
            EXPECT_EQ(orbelane_->SetCodecSampleRate(handle, rate), 0) << "type " << type << ", rate " << rate;
        // A valid rate is still accepted after four refusals, which also shows that the zeros
        // above were not due to the handle.
        EXPECT_EQ(orbelane_->SetCodecSampleRate(handle, 96000), 1) << "type " << type;
    }
}
