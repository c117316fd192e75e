/*
 * Puts whole codecs and single nodes behind one Subject interface, so that the same driving code
 * can run either. MakeSubject picks the wrapper by family; a codec is reached through its handle,
 * a node through casts to the interfaces it has. Present has to be asked first, because
 * configuring a node that was not created would dereference null. Configure then settles the
 * channel counts, which are 0 until then and which size the buffers for Process. Touch varies the
 * settings or reads a display from a step number, and ReadoutFinite checks the meter values.
 */
#include "subjects.h"

namespace {

constexpr int kOrder = 3;
constexpr int kChannels = (kOrder + 1) * (kOrder + 1);
constexpr int kRoomType = 2;       // the middle-sized room preset
constexpr int kLargeRoomType = 3;  // the hall
constexpr int kStems = 4;          // encoder stems and loudspeakers of the layouts below
constexpr LayoutCode kLayout = 8;  // eight loudspeakers on the horizon for decoders, plain stems for encoders
constexpr int kUpmixInputOrder = 1;
constexpr int kUpmixInputChannels = (kUpmixInputOrder + 1) * (kUpmixInputOrder + 1);
constexpr HostFormat kNoFormat = -1;  // loudspeakers; the headphone format has a node of its own
constexpr HostFormat kHeadphones = 29;
constexpr int kEars = 2;

// Owns one codec by its handle and destroys it at the end, unless Abandon was called: then the
// destructor leaves the codec as it is.
class CodecSubject : public Subject {
public:
    CodecSubject(OrbelaneInterface& orbelane, int type, Variant variant)
        : o_(orbelane), type_(type), variant_(variant), handle_(orbelane.CreateCodec(type, -1, 0, 0)) {}
    ~CodecSubject() override {
        if (!abandoned_) o_.DestroyCodec(handle_);
    }
    void Abandon() override { abandoned_ = true; }

    // Bits 12 to 23 of the handle go into the lookup: 0x01005000 >> 12 is 0x1005, and the mask
    // leaves 0x005. The codec counts as present if the lookup returns the very same handle.
    bool Present() const override { return o_.FindCodec(type_, 2, (handle_ >> 12) & 0xfff, 0) == handle_; }

    void Configure(int rate) override {
        switch (type_) {
            case 1:
                o_.SetCodecIO(handle_, kStems, kChannels, -1);
                if (variant_ == Variant::Room) {  // a new room node, then another preset on it
                    o_.SetEncoderRoomType(handle_, kLargeRoomType);
                    o_.SetEncoderRoomType(handle_, kRoomType);
                }
                break;
            case 2:
                if (variant_ == Variant::Headphones)
                    o_.ConfigureDecoder(handle_, kChannels, kEars, kHeadphones);
                else
                    o_.ConfigureDecoder(handle_, kChannels, kStems, kNoFormat);
                break;
            default:
                // The upmix takes first order, (1 + 1)^2 = 4 channels, and gives third order, 16.
                // Other types reaching this branch have 16 on both sides.
                o_.SetCodecIO(handle_, variant_ == Variant::Upmix ? kUpmixInputChannels : kChannels, kChannels, -1);
                break;
        }
        o_.SetCodecSampleRate(handle_, rate);
        // Reads the counts back from the codec, so Inputs and Outputs report what it holds rather
        // than what was asked for.
        o_.GetCodecIO(handle_, &inputs_, &outputs_, nullptr);
    }
    int Inputs() const override { return inputs_; }
    int Outputs() const override { return outputs_; }

    bool Process(const float* const* in, float* const* out, int frames, float gain, float* gainState) override {
        return o_.ProcessCodec(handle_, in, out, frames, gain, gainState);
    }

    void Touch(int step, bool redesign) override {
        // Walks through whole degrees from -180 to 179: step 10 gives 370 % 360 - 180 = -170. As
        // 37 and 360 share no factor, an angle returns only after 360 steps. The step must not be
        // negative, or the stem index below would be too.
        const float angle = static_cast<float>(step * 37 % 360 - 180);
        switch (type_) {
            case 1:
                o_.SetEncoderStem(handle_, step % kStems, angle, angle / 4.0f, 1.0f + step % 3);
                break;
            // For the meter types the read itself is the touch; the values are dropped here and
            // checked in ReadoutFinite.
            case 4: {
                PowerMapReadout map{};
                o_.ReadPowerMap(handle_, &map);
                break;
            }
            case 5: {
                DOAReadout doa{};
                o_.ReadDOA(handle_, &doa);
                break;
            }
            default:
                o_.SetCodecRotation(handle_, angle, angle / 2.0f, -angle / 3.0f);
                break;
        }
        // The flag follows the parity of the step, so it changes only if redesigns fall on both
        // odd and even steps.
        if (redesign) o_.SetCodecAccumulate(handle_, step % 2 == 1);
    }

    bool ReadoutFinite() override {
        PowerMapReadout map{};
        // Both readouts are tried whatever the type. One that the codec does not deliver counts as
        // finite.
        if (o_.ReadPowerMap(handle_, &map) == 1 && !AllFinite(map.map, map.pointCount)) return false;
        DOAReadout doa{};
        return o_.ReadDOA(handle_, &doa) == 0 || DOAFinite(doa);
    }

private:
    // The interface must outlive the subject, since the destructor still calls it.
    OrbelaneInterface& o_;
    int type_;
    Variant variant_;
    CodecHandle handle_;
    int inputs_ = 0;
    int outputs_ = 0;
    bool abandoned_ = false;
};

// The touches that a node's mixins allow.
void TouchMixins(ambisonics::Node* node, int step) {
    const float angle = static_cast<float>(step * 37 % 360 - 180);
    // Separate tests rather than an else chain, because one node may have several of these mixins.
    if (auto* rotation = dynamic_cast<ambisonics::Rotation*>(node)) rotation->SetYawPitchRoll(angle, angle / 2, 0.0f);
    if (auto* spread = dynamic_cast<ambisonics::SpreadSource*>(node))
        spread->SetSpread(0, static_cast<float>(step % 90));
    // Cycles through 0.5 to 0.9: step 7 gives 0.5 + 0.1 * 2 = 0.7.
    if (auto* gain = dynamic_cast<ambisonics::NonOmniGain*>(node)) gain->SetNonOmniGain(0.5f + 0.1f * (step % 5));
    if (auto* map = dynamic_cast<ambisonics::PowerMap*>(node)) {
        const float *dirs, *values;
        int points, width, hfov, aspect;
        map->ReadMap(&dirs, &values, &points, &width, &hfov, &aspect);
    }
    if (auto* doa = dynamic_cast<ambisonics::DOA*>(node)) {
        float *azimuth, *elevation, *colour, *alpha;
        const int* sectors;
        int maxSectors, firstBand, lastBand;
        doa->ReadDisplay(&azimuth, &elevation, &colour, &alpha, &sectors, &maxSectors, &firstBand, &lastBand);
    }
}

// Owns one node through the common base and finds its role by a cast at each call, so no second
// pointer has to be kept in step.
class NodeSubject : public Subject {
public:
    NodeSubject(OrbelaneInterface& o, const SubjectId& id) : family_(id.family) {
        switch (id.family) {
            case Family::Encoder:
                node_.reset(o.CreateEncoderNode(static_cast<EncoderKind>(id.kind)));
                break;
            case Family::Decoder:
                node_.reset(o.CreateDecoderNode(static_cast<DecoderKind>(id.kind)));
                break;
            case Family::Transformer:
                node_.reset(o.CreateTransformerNode(static_cast<TransformerKind>(id.kind)));
                break;
            case Family::PowerMapMeter:
                node_.reset(o.CreatePowerMapMeterNode(id.kind));
                break;
            // Takes every family not named above. MakeSubject has already sent codecs elsewhere.
            default:
                node_.reset(o.CreateDOAMeterNode(id.kind));
                break;
        }
    }

    bool Present() const override { return node_ != nullptr; }

    void Configure(int rate) override {
        node_->SetOrder(kOrder);
        node_->SetSampleRate(rate);
        // Sixteen channels each way is the starting point; the branches below replace just the
        // side that differs.
        inputs_ = outputs_ = kChannels;
        if (auto* e = dynamic_cast<ambisonics::Encoder*>(node_.get())) {
            e->SetLayout(kStems);
            inputs_ = kStems;
        } else if (auto* d = dynamic_cast<ambisonics::Decoder*>(node_.get())) {
            d->SetLayout(kLayout);
            // Asks the node for its loudspeaker count, as the layout code need not equal it.
            outputs_ = d->GetChannelCount();
        } else if (auto* u = dynamic_cast<ambisonics::Upmix*>(node_.get())) {
            u->SetInputOrder(kUpmixInputOrder);
            inputs_ = kUpmixInputChannels;
        } else if (family_ == Family::PowerMapMeter || family_ == Family::DOAMeter) {
            outputs_ = 0;
        }
        // Reset comes last, once order, rate and layout are all set.
        node_->Reset();
    }
    int Inputs() const override { return inputs_; }
    int Outputs() const override { return outputs_; }

    bool Process(const float* const* in, float* const* out, int frames, float gain, float* gainState) override {
        // ProcessWithGain takes the outputs first, the reverse of this method and of ProcessCodec.
        if (auto* e = dynamic_cast<ambisonics::Encoder*>(node_.get()))
            return e->ProcessWithGain(out, in, frames, gain, gainState);
        if (auto* d = dynamic_cast<ambisonics::Decoder*>(node_.get()))
            return d->ProcessWithGain(out, in, frames, gain, gainState);
        if (auto* t = dynamic_cast<ambisonics::Transformer*>(node_.get()))
            return t->ProcessWithGain(out, in, frames, gain, gainState);
        // Meters only listen: outputs, gain and gain state go unused. A node of none of the four
        // kinds returns false.
        auto* meter = dynamic_cast<ambisonics::Meter*>(node_.get());
        return meter && meter->Process(in, frames);
    }

    void Touch(int step, bool redesign) override {
        const float angle = static_cast<float>(step * 37 % 360 - 180);
        if (auto* e = dynamic_cast<ambisonics::Encoder*>(node_.get()))
            e->SetDirection(step % kStems, angle, angle / 4.0f, 1.0f + step % 3);
        // As with the codec's accumulate flag, the setting changes only if redesigns hit steps of
        // both parities.
        if (auto* maxre = dynamic_cast<ambisonics::DecoderMaxrE*>(node_.get()); maxre && redesign)
            maxre->SetMaxrE(step % 2 == 0);
        TouchMixins(node_.get(), step);
    }

    bool ReadoutFinite() override {
        if (auto* map = dynamic_cast<ambisonics::PowerMap*>(node_.get())) {
            const float *dirs = nullptr, *values = nullptr;
            int points = 0, width, hfov, aspect;
            // The values are looked at only after a return of 1, so the null pointers set above
            // never reach AllFinite.
            if (map->ReadMap(&dirs, &values, &points, &width, &hfov, &aspect) == 1 && !AllFinite(values, points))
                return false;
        }
        if (auto* doa = dynamic_cast<ambisonics::DOA*>(node_.get())) {
            DOAReadout r{};
            const int* sectors;
            doa->ReadDisplay(&r.azimuth, &r.elevation, &r.colour, &r.alpha, &sectors, &r.maxSectors, &r.firstBand,
                             &r.lastBand);
            r.bandCount = doa->GetBandCount();
            return DOAFinite(r);
        }
        return true;
    }

private:
    Family family_;
    std::unique_ptr<ambisonics::Node> node_;
    int inputs_ = 0;
    int outputs_ = 0;
};

}  // namespace

// Never returns null; a failed creation shows in Present. The variant matters for codecs alone, as
// a node subject reads just family and kind.
std::unique_ptr<Subject> MakeSubject(OrbelaneInterface& orbelane, const SubjectId& id) {
    if (id.family == Family::Codec) return std::make_unique<CodecSubject>(orbelane, id.kind, id.variant);
    return std::make_unique<NodeSubject>(orbelane, id);
}
