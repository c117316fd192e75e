// The module object behind the exported entry points: the codec registry and the 44 slots of
// OrbelaneInterface.

#include <atomic>
#include <boost/thread/shared_mutex.hpp>  // header only: built without interruption points
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "codecs/codec_factory.h"
#include "codecs/codec_handle.h"
#include "codecs/debug_print.h"
#include "codecs/decoder_codec.h"
#include "codecs/encoder_codec.h"
#include "codecs/meter_codecs.h"
#include "nodes/channel_counts.h"
#include "nodes/codec_map.h"
#include "nodes/node_factories.h"
#include "orbelane/Orbelane.h"

namespace {

// Turns calls on integer handles into calls on codec objects held in one process-wide map. A codec
// slot takes the registry lock, looks the handle up with Find or FindAs and forwards its
// arguments, and a handle that finds nothing ends in a neutral result instead of an error. Slots
// that change the map, a codec's channel counts or its sample rate hold the lock exclusively; the
// others share it, so blocks and parameter calls can run side by side. Slots that only do handle
// arithmetic, layout codes or node creation bypass the lock. The exported functions hand out one
// function-local object, built by whichever is called first.
constexpr int kModuleVersion = 6;

// Built on first use, and the language guards that first construction against concurrent callers.
// It is separate from the codec map below: its keys are NodeKeys, whose bit layout differs from a
// CodecHandle's.
ambisonics::CodecMapImpl& NodeRegistry() {
    static ambisonics::CodecMapImpl registry;
    return registry;
}

class Orbelane final : public OrbelaneInterface {
public:
    int GetVersion() override { return kModuleVersion; }

    // A std::string must not be assigned a null pointer, so null is replaced before the
    // assignment.
    void SetName(int, const char* name) override { name_ = name ? name : ""; }

    // The exclusive lock waits until the slots already inside a codec have returned. The counter
    // is not reset, so automatic handles drawn afterwards carry on from the old numbers instead of
    // reusing them at once.
    void DestroyAllCodecs() override {
        std::unique_lock lock(mutex_);
        codecs_.clear();
    }

    CodecType GetCodecTypeForIO(bool ambisonicInput, bool ambisonicOutput) override {
        if (ambisonicInput) return ambisonicOutput ? CodecType::CrossCoder : CodecType::Decoder;
        return ambisonicOutput ? CodecType::Encoder : CodecType::None;
    }

    int GetCodecType(CodecHandle handle) override { return HandleType(handle); }

    CodecHandle MakeHandle(int type, int hostA, int hostB, int hostC) override {
        // The leading :: picks the free function. Without it the name would find this member and
        // the call would recurse without end; the same holds for the other slots that share a name
        // with a helper.
        return ::MakeHandle(type, hostA, hostB, hostC);
    }

    // The search for a free handle and the insertion happen under one exclusive lock, so two
    // threads cannot both claim the same handle.
    CodecHandle CreateCodec(int type, int hostA, int hostB, int hostC) override {
        std::unique_lock lock(mutex_);
        CodecHandle handle;
        if (hostA == kAutomaticHandle) {
            // The counter runs past its 12-bit field into host A after 4096 creations; a drawn handle that is
            // taken would hand out somebody else's codec, so draw until it is free.
            do {
                // Type 2 with the counter at 5 gives 2 + 5 * 4096 + 2 * 16777216 = 33574914. With
                // the counter at 4096 the product is 16777216, so host A reads 3 instead of 2.
                handle = ::MakeHandle(type, kAutomaticHostA, counter_.fetch_add(1), 0);
            } while (codecs_.contains(handle));
        } else {
            handle = ::MakeHandle(type, hostA, hostB, hostC);
            // Checked before anything is built, so the existing codec keeps its settings and the
            // caller cannot tell from the result whether a codec was created.
            if (codecs_.contains(handle)) return handle;
        }
        // An unknown type yields a null pointer and is not inserted, so lookups never meet an
        // empty entry. If an allocation throws, the map is unchanged, though an automatic draw has
        // still advanced the counter.
        if (std::shared_ptr<AmbisonicsCodec> codec = CreateCodecOfType(type)) codecs_.emplace(handle, std::move(codec));
        return handle;
    }

    void SetCodecName(CodecHandle handle, const char* text) override {
        std::shared_lock lock(mutex_);
        if (AmbisonicsCodec* codec = Find(handle)) codec->SetText(text);
    }

    void DestroyCodec(CodecHandle handle) override {
        std::unique_lock lock(mutex_);
        codecs_.erase(handle);
    }

    int SetCodecIO(CodecHandle handle, int inputs, int outputs, HostFormat format) override {
        std::unique_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec ? codec->SetIO(inputs, outputs, format) : 0;
    }

    void GetCodecIO(CodecHandle handle, int* inputs, int* outputs, HostFormat* format) override {
        // The counts are zeroed before the lookup, so the early return for an absent handle
        // already leaves them defined. The format is written only once a codec is found.
        if (inputs) *inputs = 0;
        if (outputs) *outputs = 0;
        std::shared_lock lock(mutex_);
        const AmbisonicsCodec* codec = Find(handle);
        if (!codec) return;
        if (inputs) *inputs = codec->GetInputCount();
        if (outputs) *outputs = codec->GetOutputCount();
        if (format) *format = codec->GetHostFormat();
    }

    int SetCodecInputs(CodecHandle handle, int inputs) override {
        std::unique_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        // Passing -1 drops the host format the codec had; a caller that needs one has to set it
        // again afterwards.
        return codec ? codec->SetIO(inputs, codec->GetOutputCount(), -1) : 0;
    }

    int SetCodecOutputs(CodecHandle handle, int outputs, HostFormat format) override {
        std::unique_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec ? codec->SetIO(codec->GetInputCount(), outputs, format) : 0;
    }

    int SetCodecSampleRate(CodecHandle handle, int rate) override {
        // Tested before locking, so a bad rate never waits for running blocks.
        if (!SampleRateUsable(rate)) return 0;
        std::unique_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec ? codec->SetSampleRate(rate) : 0;
    }

    int SetCodecAccumulate(CodecHandle handle, bool on) override {
        std::shared_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec ? codec->SetAccumulate(on) : 0;
    }

    CodecHandle FindCodec(int type, int hostA, int hostB, int hostC) override {
        const CodecHandle handle = ::MakeHandle(type, hostA, hostB, hostC);
        std::shared_lock lock(mutex_);
        // -1 cannot be confused with a registered handle: its low three bits are 7, while codecs
        // exist only for types 1 to 5. That also frees -1 to mean all codecs in DumpCodec.
        return codecs_.contains(handle) ? handle : -1;
    }

    void DumpCodec(CodecHandle handle) override {
        std::shared_lock lock(mutex_);
        if (handle == kAllCodecs) {
            for (const auto& [registered, codec] : codecs_) Dump(registered, *codec);
        } else if (AmbisonicsCodec* codec = Find(handle)) {
            Dump(handle, *codec);
        } else {
            DebugPrint("Codec %d not found", handle);
        }
    }

    int GetCodecLatency(CodecHandle handle) override {
        if (handle == kAllCodecs) return 0;
        std::shared_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec ? codec->GetLatency() : 0;
    }

    bool ProcessCodec(CodecHandle handle, const float* const* in, float* const* out, int frames, float gain,
                      float* gainState) override {
        // Held until the block is finished, which is what makes DestroyCodec and SetCodecIO wait
        // for it. Being shared, it does not keep two threads out of the same codec.
        std::shared_lock lock(mutex_);
        AmbisonicsCodec* codec = Find(handle);
        return codec && codec->Process(in, out, frames, gain, gainState);
    }

    void SetCodecRotation(CodecHandle handle, float yaw, float pitch, float roll) override {
        std::shared_lock lock(mutex_);
        if (AmbisonicsCodec* codec = Find(handle)) codec->SetRotation(yaw, pitch, roll);
    }

    void SetEncoderStem(CodecHandle handle, int stem, float azimuth, float elevation, float distance) override {
        std::shared_lock lock(mutex_);
        if (auto encoder = FindAs<QZAmbisonicsEncoder>(handle)) encoder->SetStem(stem, azimuth, elevation, distance);
    }

    void SetEncoderRoomType(CodecHandle handle, int roomType) override {
        std::shared_lock lock(mutex_);
        if (auto encoder = FindAs<QZAmbisonicsEncoder>(handle)) encoder->SetRoomType(roomType);
    }

    int ConfigureDecoder(CodecHandle handle, int inputs, int outputs, HostFormat format) override {
        // Shared although the design can be slow: blocks of other codecs keep running meanwhile,
        // but a slot that needs the lock exclusively waits until the design is done.
        std::shared_lock lock(mutex_);
        const auto decoder = FindAs<QZAmbisonicsDecoder>(handle);
        return decoder && decoder->Configure(inputs, outputs, format) ? 1 : 0;
    }

    int SetDecoderStem(CodecHandle handle, int stem, int hostChannel, float azimuth, float elevation) override {
        std::shared_lock lock(mutex_);
        if (auto decoder = FindAs<QZAmbisonicsDecoder>(handle)) decoder->SetStem(stem, hostChannel, azimuth, elevation);
        return 0;
    }

    int SetCodecIODirect(CodecHandle handle, int inputs, int outputs, HostFormat format) override {
        std::unique_lock lock(mutex_);
        if (AmbisonicsCodec* codec = Find(handle)) codec->SetIO(inputs, outputs, format);
        return 0;
    }

    void SetPowerMapDisplayWidth(CodecHandle handle, int width) override {
        std::shared_lock lock(mutex_);
        if (const auto meter = FindAs<QZAmbisonicsMeterCoder>(handle)) meter->SetDisplayWidth(width);
    }

    void SetPowerMapFieldOfView(CodecHandle handle, int degrees) override {
        std::shared_lock lock(mutex_);
        if (const auto meter = FindAs<QZAmbisonicsMeterCoder>(handle)) meter->SetHorizontalFieldOfView(degrees);
    }

    void SetPowerMapReservedPair(CodecHandle handle, float first, float second) override {
        std::shared_lock lock(mutex_);
        if (const auto meter = FindAs<QZAmbisonicsMeterCoder>(handle)) meter->SetReservedPair(first, second);
    }

    int ReadPowerMap(CodecHandle handle, PowerMapReadout* out) override {
        if (!out) return 0;
        std::shared_lock lock(mutex_);
        const auto meter = FindAs<QZAmbisonicsMeterCoder>(handle);
        // The lock ends on return while the record still points into the meter's memory, so the
        // host must stop using those pointers before it destroys the codec.
        return meter ? meter->ReadPowerMap(out) : 0;
    }

    int ReadDOA(CodecHandle handle, DOAReadout* out) override {
        if (!out) return 0;
        std::shared_lock lock(mutex_);
        const auto meter = FindAs<QZAmbisonicsMeterDOA>(handle);
        return meter ? meter->ReadDOA(out) : 0;
    }

    ambisonics::CodecMap* GetCodecMap() override { return &NodeRegistry(); }
    ambisonics::CodecMap* GetCodecMapAlias() override { return &NodeRegistry(); }

    // release() gives up ownership, so nothing here will delete the node; an empty result from the
    // factory becomes a null pointer.
    ambisonics::Encoder* CreateEncoderNode(EncoderKind kind) override { return ::CreateEncoderNode(kind).release(); }
    ambisonics::Decoder* CreateDecoderNode(DecoderKind kind) override { return ::CreateDecoderNode(kind).release(); }
    ambisonics::Transformer* CreateTransformerNode(TransformerKind kind) override {
        return ::CreateTransformerNode(kind).release();
    }
    ambisonics::PowerMapMeter* CreatePowerMapMeterNode(int kind) override {
        return ::CreatePowerMapMeterNode(kind).release();
    }
    ambisonics::DOAMeter* CreateDOAMeterNode(int kind) override { return ::CreateDOAMeterNode(kind).release(); }

    int OrderFromChannelCount(int nSH) override { return ::OrderFromChannelCount(nSH); }
    int ChannelCountFromOrder(int order) override { return ::ChannelCountFromOrder(order); }
    int GetLayoutChannelCount(LayoutCode code) override { return ::GetLayoutChannelCount(code); }
    int GetLayoutVariant(LayoutCode code) override { return ::GetLayoutVariant(code); }
    int GetLayoutExtra(LayoutCode code) override { return ::GetLayoutExtra(code); }
    LayoutCode MakeLayoutCode(int count, int variant, int extra) override {
        return ::MakeLayoutCode(count, variant, extra);
    }

private:
    // Callers hold the registry lock.
    AmbisonicsCodec* Find(CodecHandle handle) const {
        const auto it = codecs_.find(handle);
        return it == codecs_.end() ? nullptr : it->second.get();
    }

    // The codec under the handle when it is of class T, held for the duration of the call.
    template <class T>
    std::shared_ptr<T> FindAs(CodecHandle handle) const {
        const auto it = codecs_.find(handle);
        return it == codecs_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }

    static void Dump(CodecHandle handle, AmbisonicsCodec& codec) {
        codec.Dump(handle, HandleType(handle), HandleHostA(handle), HandleHostB(handle), HandleHostC(handle));
    }

    // Atomic, though its one use already runs under the exclusive lock.
    std::atomic<int> counter_{0};
    // Ordered by handle value, which gives DumpCodec its ascending order.
    std::map<CodecHandle, std::shared_ptr<AmbisonicsCodec>> codecs_;
    std::string name_;
    // Not recursive: a slot that holds it must not call another slot that locks, or it can
    // deadlock. Hence the slots share Find and FindAs, which take no lock themselves.
    mutable boost::shared_mutex mutex_;
};

Orbelane& Module() {
    static Orbelane module;
    return module;
}

}  // namespace

extern "C" {

OrbelaneInterface* GetOrbelaneInterface() {
    return &Module();
}

OrbelaneInterface* GetDLLInterface() {
    return &Module();
}

// Goes through the module object, so asking for the version also builds it when no other entry
// point has yet.
int GetOrbelaneVersion() {
    return Module().GetVersion();
}

}  // extern "C"
