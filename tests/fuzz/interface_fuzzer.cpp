// Plays sequences of host calls on the module object, the node factories, the nodes with their mixins and the
// node registry. Every buffer handed over is valid for what the call reads and writes; every other argument is
// whatever the input says. Besides the sanitizers' findings, a refused call that changed something, a sample
// rate of 0 or less that was taken, or a non-finite value that reached a getter stops the run.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "orbelane/Orbelane.h"

extern "C" OrbelaneInterface* GetOrbelaneInterface();

namespace {

constexpr int kMaxFrames = 9000;
constexpr int kMaxChannelPointers = 4096;  // the widest layout code's channel count, plus one
constexpr int kMaxNodes = 4;
constexpr int kMaxCodecs = 6;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Audio buffers that every pointer of a process call may name. Outputs never alias inputs.
struct Buffers {
    std::vector<float> input = std::vector<float>(kMaxFrames, 0.25f);
    std::vector<float> output = std::vector<float>(kMaxFrames);
    std::vector<const float*> in = std::vector<const float*>(kMaxChannelPointers, input.data());
    std::vector<float*> out = std::vector<float*>(kMaxChannelPointers, output.data());
};

float AnyFloat(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return std::nanf("");
        case 1:
            return INFINITY;
        case 2:
            return -INFINITY;
        case 3:
            return 1e38f;
        case 4:
            return data.ConsumeFloatingPointInRange(-720.0f, 720.0f);
        default:
            return data.ConsumeFloatingPoint<float>();
    }
}

int AnyInt(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return data.ConsumeIntegral<int>();
        case 1:
            return data.ConsumeIntegralInRange(-2, 70);
        default:
            return data.ConsumeIntegralInRange(0, 8);
    }
}

int AnyFrames(FuzzedDataProvider& data) {
    return data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 130) : data.ConsumeIntegralInRange(-1, kMaxFrames);
}

class Session {
public:
    Session(OrbelaneInterface& orbelane, FuzzedDataProvider& data) : o_(orbelane), d_(data) {}

    ~Session() {
        o_.DestroyAllCodecs();
        o_.GetCodecMap()->Clear();
    }

    void Step() {
        if (d_.ConsumeIntegralInRange(0, 3) == 0)
            NodeStep();
        else
            ModuleStep();
    }

private:
    CodecHandle Handle() {
        if (!handles_.empty() && d_.ConsumeIntegralInRange(0, 7) != 0)
            return handles_[d_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)];
        return d_.ConsumeBool() ? d_.ConsumeIntegral<int>() : d_.ConsumeIntegralInRange(-1, 40);
    }

    struct IO {
        int inputs = 0, outputs = 0;
        HostFormat format = 0;
        bool operator==(const IO&) const = default;
    };
    IO ReadIO(CodecHandle h) {
        IO io;
        o_.GetCodecIO(h, &io.inputs, &io.outputs, &io.format);
        return io;
    }

    void ModuleStep() {
        const CodecHandle h = Handle();
        switch (d_.ConsumeIntegralInRange(0, 42)) {
            case 0:
                o_.GetVersion();
                break;
            case 1:
                o_.SetName(0, d_.ConsumeBool() ? nullptr : d_.ConsumeRandomLengthString(300).c_str());
                break;
            case 2:
                if (d_.ConsumeIntegralInRange(0, 15) == 0) o_.DestroyAllCodecs();
                break;
            case 3:
                o_.GetCodecTypeForIO(d_.ConsumeBool(), d_.ConsumeBool());
                break;
            case 4:
                o_.GetCodecType(h);
                break;
            case 5:
                o_.MakeHandle(AnyInt(d_), AnyInt(d_), AnyInt(d_), AnyInt(d_));
                break;
            case 6: {
                const int type = d_.ConsumeIntegralInRange(-1, 6);
                const bool automatic = d_.ConsumeBool();
                const CodecHandle made = o_.CreateCodec(type, automatic ? -1 : AnyInt(d_), AnyInt(d_), AnyInt(d_));
                if (handles_.size() < kMaxCodecs) handles_.push_back(made);
                break;
            }
            case 7:
                o_.SetCodecName(h, d_.ConsumeBool() ? nullptr : d_.ConsumeRandomLengthString(300).c_str());
                break;
            case 8:
                o_.DestroyCodec(h);
                break;
            case 9:
                SetIOChecked(h, [&](int i, int out, HostFormat f) { return o_.SetCodecIO(h, i, out, f); });
                break;
            case 10: {
                int inputs = 0, outputs = 0;
                HostFormat format = 0;
                o_.GetCodecIO(h, d_.ConsumeBool() ? &inputs : nullptr, d_.ConsumeBool() ? &outputs : nullptr,
                              d_.ConsumeBool() ? &format : nullptr);
                break;
            }
            case 11:
                SetIOChecked(h, [&](int i, int, HostFormat) { return o_.SetCodecInputs(h, i); });
                break;
            case 12:
                SetIOChecked(h, [&](int, int out, HostFormat f) { return o_.SetCodecOutputs(h, out, f); });
                break;
            case 13: {
                const int rate = d_.ConsumeBool() ? AnyInt(d_) : d_.PickValueInArray({44100, 48000, 96000, 192000});
                const int result = o_.SetCodecSampleRate(h, rate);
                Require(rate > 0 || result == 0, "a sample rate of 0 or less was taken");
                break;
            }
            case 14:
                o_.SetCodecAccumulate(h, d_.ConsumeBool());
                break;
            case 15:
                o_.FindCodec(AnyInt(d_), AnyInt(d_), AnyInt(d_), AnyInt(d_));
                break;
            case 16:
                o_.DumpCodec(d_.ConsumeBool() ? -1 : h);
                break;
            case 17:
                o_.GetCodecLatency(h);
                break;
            case 18:
                ProcessCodec(h);
                break;
            case 19:
                o_.SetCodecRotation(h, AnyFloat(d_), AnyFloat(d_), AnyFloat(d_));
                break;
            case 20:
                o_.SetEncoderStem(h, AnyInt(d_), AnyFloat(d_), AnyFloat(d_), AnyFloat(d_));
                break;
            case 21:
                o_.SetEncoderRoomType(h, AnyInt(d_));
                break;
            case 22:
                o_.ConfigureDecoder(h, AnyInt(d_), AnyInt(d_), AnyInt(d_));
                break;
            case 23:
                o_.SetDecoderStem(h, AnyInt(d_), AnyInt(d_), AnyFloat(d_), AnyFloat(d_));
                break;
            case 24:
                o_.SetCodecIODirect(h, AnyInt(d_), AnyInt(d_), AnyInt(d_));
                break;
            case 25:
                o_.SetPowerMapDisplayWidth(h, AnyInt(d_));
                break;
            case 26:
                o_.SetPowerMapFieldOfView(h, AnyInt(d_));
                break;
            case 27:
                o_.SetPowerMapReservedPair(h, AnyFloat(d_), AnyFloat(d_));
                break;
            case 28: {
                PowerMapReadout map{};
                if (o_.ReadPowerMap(h, d_.ConsumeBool() ? &map : nullptr) == 1 && map.map)
                    for (int i = 0; i < map.pointCount; ++i) Require(std::isfinite(map.map[i]), "power map finite");
                break;
            }
            case 29: {
                DOAReadout doa{};
                o_.ReadDOA(h, d_.ConsumeBool() ? &doa : nullptr);
                break;
            }
            case 30:
                Require(o_.GetCodecMap() == o_.GetCodecMapAlias(), "one node registry");
                break;
            case 31:
                RegistryStep();
                break;
            case 32:
                Adopt(o_.CreateEncoderNode(static_cast<EncoderKind>(AnyInt(d_))));
                break;
            case 33:
                Adopt(o_.CreateDecoderNode(static_cast<DecoderKind>(AnyInt(d_))));
                break;
            case 34:
                Adopt(o_.CreateTransformerNode(static_cast<TransformerKind>(AnyInt(d_))));
                break;
            case 35:
                Adopt(o_.CreatePowerMapMeterNode(AnyInt(d_)));
                break;
            case 36:
                Adopt(o_.CreateDOAMeterNode(AnyInt(d_)));
                break;
            case 37:
                o_.OrderFromChannelCount(AnyInt(d_));
                break;
            case 38:
                o_.ChannelCountFromOrder(AnyInt(d_));
                break;
            case 39:
                o_.GetLayoutChannelCount(AnyInt(d_));
                break;
            case 40:
                o_.GetLayoutVariant(AnyInt(d_));
                break;
            case 41:
                o_.GetLayoutExtra(AnyInt(d_));
                break;
            default:
                o_.MakeLayoutCode(AnyInt(d_), AnyInt(d_), AnyInt(d_));
                break;
        }
    }

    // A refused set-up leaves the codec's channel counts and format as they were.
    template <typename Set>
    void SetIOChecked(CodecHandle h, Set set) {
        const IO before = ReadIO(h);
        if (set(AnyInt(d_), AnyInt(d_), AnyInt(d_)) == 0) Require(ReadIO(h) == before, "a refused set-up changed");
    }

    void ProcessCodec(CodecHandle h) {
        const IO io = ReadIO(h);
        if (io.inputs >= kMaxChannelPointers || io.outputs >= kMaxChannelPointers) return;
        float state = AnyFloat(d_);
        const int frames = AnyFrames(d_);
        o_.ProcessCodec(h, buffers_.in.data(), buffers_.out.data(), frames, AnyFloat(d_),
                        d_.ConsumeBool() ? &state : nullptr);
    }

    void RegistryStep() {
        ambisonics::CodecMap& map = *o_.GetCodecMap();
        const NodeKey key =
            d_.ConsumeBool() ? d_.ConsumeIntegral<NodeKey>() : d_.ConsumeIntegralInRange<NodeKey>(0, 64);
        switch (d_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                borrowed_ = map.Find(key);
                break;
            case 1:
                borrowed_ = map.GetOrCreate(key);
                break;
            case 2:
                if (borrowed_ == map.Find(key)) borrowed_ = nullptr;
                map.Remove(key);
                break;
            case 3:
                map.IsFree(key);
                break;
            default:
                map.Clear();
                borrowed_ = nullptr;
                break;
        }
    }

    template <typename T>
    void Adopt(T* node) {
        if (!node) return;
        if (owned_.size() >= kMaxNodes) owned_.erase(owned_.begin());
        owned_.emplace_back(node);
    }

    ambisonics::Node* PickNode() {
        if (borrowed_ && (owned_.empty() || d_.ConsumeIntegralInRange(0, 3) == 0)) return borrowed_;
        if (owned_.empty()) return nullptr;
        return owned_[d_.ConsumeIntegralInRange<size_t>(0, owned_.size() - 1)].get();
    }

    void NodeStep() {
        ambisonics::Node* node = PickNode();
        if (!node) return;
        switch (d_.ConsumeIntegralInRange(0, 8)) {
            case 0:
                node->SetOrder(AnyInt(d_));
                break;
            case 1: {
                const int before = node->GetSampleRate();
                const int rate = AnyInt(d_);
                node->SetSampleRate(rate);
                Require(rate > 0 || node->GetSampleRate() == before, "a node took a sample rate of 0 or less");
                break;
            }
            case 2:
                node->Reset();
                break;
            case 3:
                node->GetLatency();
                break;
            default:
                if (auto* e = dynamic_cast<ambisonics::Encoder*>(node))
                    SideStep(*e);
                else if (auto* dec = dynamic_cast<ambisonics::Decoder*>(node))
                    SideStep(*dec);
                else if (auto* t = dynamic_cast<ambisonics::Transformer*>(node))
                    TransformerStep(*t);
                else if (auto* m = dynamic_cast<ambisonics::Meter*>(node))
                    m->Process(d_.ConsumeBool() ? buffers_.in.data() : nullptr, AnyFrames(d_));
                MixinStep(*node);
                break;
        }
    }

    // Encoders and decoders share their slots.
    template <typename Side>
    void SideStep(Side& side) {
        switch (d_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                side.SetLayout(AnyInt(d_));
                break;
            case 1: {
                const int index = AnyInt(d_);
                side.SetDirection(index, AnyFloat(d_), AnyFloat(d_), AnyFloat(d_));
                Require(std::isfinite(side.GetAzimuth(index)) && std::isfinite(side.GetElevation(index)) &&
                            std::isfinite(side.GetDistance(index)),
                        "a non-finite direction got into a node");
                break;
            }
            case 2:
                side.SetAccumulate(d_.ConsumeBool());
                break;
            default: {
                if (side.GetChannelCount() >= kMaxChannelPointers) break;
                float state = AnyFloat(d_);
                const int frames = AnyFrames(d_);
                if (d_.ConsumeBool())
                    side.ProcessWithGain(buffers_.out.data(), buffers_.in.data(), frames, AnyFloat(d_),
                                         d_.ConsumeBool() ? &state : nullptr);
                else
                    side.Process(buffers_.out.data(), buffers_.in.data(), frames);
                break;
            }
        }
    }

    void TransformerStep(ambisonics::Transformer& t) {
        float state = AnyFloat(d_);
        const int frames = AnyFrames(d_);
        switch (d_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                t.SetAccumulate(d_.ConsumeBool());
                break;
            case 1:
                t.ProcessInPlaceWithGain(buffers_.out.data(), frames, AnyFloat(d_), &state);
                break;
            case 2:
                t.ProcessInPlace(buffers_.out.data(), frames);
                break;
            case 3:
                t.ProcessWithGain(buffers_.out.data(), buffers_.in.data(), frames, AnyFloat(d_), nullptr);
                break;
            default:
                t.Process(buffers_.out.data(), buffers_.in.data(), frames);
                break;
        }
    }

    void MixinStep(ambisonics::Node& node) {
        if (auto* room = dynamic_cast<ambisonics::Room*>(&node)) RoomStep(*room);
        if (auto* spread = dynamic_cast<ambisonics::SpreadSource*>(&node)) {
            const int index = AnyInt(d_);
            spread->SetSpread(index, AnyFloat(d_));
            Require(std::isfinite(spread->GetSpread(index)), "a non-finite spread got into a node");
        }
        if (auto* maxre = dynamic_cast<ambisonics::DecoderMaxrE*>(&node)) maxre->SetMaxrE(d_.ConsumeBool());
        if (auto* method = dynamic_cast<ambisonics::DecoderMethod*>(&node)) {
            method->SetMethod(AnyInt(d_));
            method->GetMethodName(AnyInt(d_));
        }
        if (auto* rotation = dynamic_cast<ambisonics::Rotation*>(&node)) {
            rotation->SetYawPitchRoll(AnyFloat(d_), AnyFloat(d_), AnyFloat(d_));
            Require(std::isfinite(rotation->GetYaw()) && std::isfinite(rotation->GetPitch()) &&
                        std::isfinite(rotation->GetRoll()),
                    "a non-finite angle got into a node");
        }
        if (auto* binaural = dynamic_cast<ambisonics::Binaural*>(&node)) {
            binaural->SetDiffuseMatching(d_.ConsumeBool());
            binaural->SetTruncationEQ(d_.ConsumeBool());
            binaural->SetPreprocessing(AnyInt(d_));
            binaural->SetDecodingMethod(AnyInt(d_));
        }
        if (auto* gain = dynamic_cast<ambisonics::NonOmniGain*>(&node)) {
            gain->SetNonOmniGain(AnyFloat(d_));
            Require(std::isfinite(gain->GetNonOmniGain()), "a non-finite gain got into a node");
        }
        if (auto* upmix = dynamic_cast<ambisonics::Upmix*>(&node)) upmix->SetInputOrder(AnyInt(d_));
        if (auto* omni = dynamic_cast<ambisonics::DecoderOmni*>(&node)) {
            omni->SetOption(AnyInt(d_), d_.ConsumeBool());
            Require(!omni->GetOption(AnyInt(d_)), "the omnidirectional decoder reports an option");
        }
        if (auto* map = dynamic_cast<ambisonics::PowerMap*>(&node)) PowerMapStep(*map);
        if (auto* doa = dynamic_cast<ambisonics::DOA*>(&node)) {
            float *azimuth, *elevation, *colour, *alpha;
            const int* sectors;
            int maxSectors, firstBand, lastBand;
            doa->GetBandCount();
            doa->ReadDisplay(&azimuth, &elevation, &colour, &alpha, &sectors, &maxSectors, &firstBand, &lastBand);
        }
    }

    void RoomStep(ambisonics::Room& room) {
        switch (d_.ConsumeIntegralInRange(0, 6)) {
            case 0:
                room.SetReflectionOrder(AnyInt(d_));
                break;
            case 1:
                room.SetReflectionsEnabled(d_.ConsumeBool());
                break;
            case 2:
                room.SetRoomGain(AnyFloat(d_));
                break;
            case 3: {
                const int axis = AnyInt(d_), side = AnyInt(d_);
                room.SetWallAbsorption(axis, side, AnyFloat(d_));
                Require(std::isfinite(room.GetWallAbsorption(axis, side)), "a non-finite absorption got in");
                break;
            }
            case 4:
                room.SetRoomSizeX(AnyFloat(d_));
                room.SetRoomSizeY(AnyFloat(d_));
                room.SetRoomSizeZ(AnyFloat(d_));
                break;
            default:
                room.SetListenerOffsetX(AnyFloat(d_));
                room.SetListenerOffsetY(AnyFloat(d_));
                room.SetListenerOffsetZ(AnyFloat(d_));
                break;
        }
        const std::array<float, 7> values = {
            room.GetRoomGain(),        room.GetRoomSizeX(),       room.GetRoomSizeY(),      room.GetRoomSizeZ(),
            room.GetListenerOffsetX(), room.GetListenerOffsetY(), room.GetListenerOffsetZ()};
        for (float v : values) Require(std::isfinite(v), "a non-finite room setting got into a node");
    }

    void PowerMapStep(ambisonics::PowerMap& map) {
        const float *dirs, *values;
        int points, width, hfov, aspect;
        map.ReadMap(&dirs, &values, &points, &width, &hfov, &aspect);
        map.SetNormalisationType(AnyInt(d_));
        map.SetMaximum(AnyFloat(d_));
        map.SetMinimum(AnyFloat(d_));
        map.SetDisplayWidth(AnyInt(d_));
        map.SetHorizontalFieldOfView(AnyInt(d_));
        map.SetReservedPair(AnyFloat(d_), AnyFloat(d_));
    }

    OrbelaneInterface& o_;
    FuzzedDataProvider& d_;
    Buffers buffers_;
    std::vector<CodecHandle> handles_;
    std::vector<std::unique_ptr<ambisonics::Node>> owned_;
    ambisonics::Node* borrowed_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static OrbelaneInterface* orbelane = GetOrbelaneInterface();
    FuzzedDataProvider data(bytes, size);
    Session session(*orbelane, data);
    while (data.remaining_bytes() > 0) session.Step();
    return 0;
}
