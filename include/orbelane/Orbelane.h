#pragma once

// The one door into the module. A host loads the library at run time, looks up one of the entry points
// below and drives everything through the returned OrbelaneInterface. The slots of the interface are part of
// the binary interface: their order is fixed and nothing is ever inserted among them.
//
// Threads: the module starts no thread; the host calls every slot from its own threads, concurrently, unless
// a slot says otherwise. A codec registry lock, taken shared or exclusive as noted per slot, keeps a codec
// alive for the whole of each call addressed to it. Slots marked [no lock] touch no codec.
//
// Refusals: a call on a handle that names no codec, or a codec of another class where one class is needed,
// changes nothing and gives 0, false, -1 or nothing, as noted. No argument ends the process. Exhausted memory
// surfaces as std::bad_alloc on the calling thread, with the registry as it was before the call.
//
// Audio: planar 32-bit float buffers, one pointer per channel, any length, no alignment required. Angles in
// degrees: azimuth 0 is ahead and +90 left, elevation +90 is up.

#include "orbelane/Nodes.h"
#include "orbelane/Readouts.h"
#include "orbelane/Types.h"

class OrbelaneInterface {
public:
    /// Never called by a host: the module object lives until the library is unloaded.
    virtual ~OrbelaneInterface() = default;

    /// 6. [no lock]
    virtual int GetVersion() = 0;
    /// Copies the module's name; null is an empty name. The first argument is ignored.
    /// [no lock] Concurrent calls of this slot must be serialised by the host.
    virtual void SetName(int ignored, const char* name) = 0;
    /// Destroys every codec. [exclusive]
    virtual void DestroyAllCodecs() = 0;
    /// The codec type for a pair of sides: (false, true) encoder, (true, false) decoder, (true, true)
    /// cross-coder, (false, false) none. [no lock]
    virtual CodecType GetCodecTypeForIO(bool ambisonicInput, bool ambisonicOutput) = 0;
    /// The type field of a handle, handle & 7. [no lock]
    virtual int GetCodecType(CodecHandle handle) = 0;
    /// Packs type + hostC * 8 + hostB * 4096 + hostA * 16777216 without masking (see CodecHandle). [no lock]
    virtual CodecHandle MakeHandle(int type, int hostA, int hostB, int hostC) = 0;
    /// Creates a codec of a CodecType and returns its handle. With hostA = -1 the handle is automatic: hostB
    /// and hostC are ignored and a free handle is drawn. An explicit handle that is already registered creates
    /// nothing and returns that handle. A type outside 1 to 5 registers nothing and still returns the handle.
    /// [exclusive]
    virtual CodecHandle CreateCodec(int type, int hostA, int hostB, int hostC) = 0;
    /// Copies at most 128 characters of a text into the codec; null is an empty text. [shared]
    virtual void SetCodecName(CodecHandle handle, const char* text) = 0;
    /// Destroys a codec once no other call is using it. [exclusive]
    virtual void DestroyCodec(CodecHandle handle) = 0;
    /// Sets a codec's host channel counts and format. Returns 1, or 0 when the codec refuses them and then
    /// nothing changes: an encoder refuses inputs outside 0 to 64 or outputs outside 1 to 64, a decoder either count
    /// below 0 or above 64, a cross-coder or meter either count outside 1 to 64. A decoder only stores them: its
    /// node keeps the configuration of the last ConfigureDecoder. [exclusive]
    virtual int SetCodecIO(CodecHandle handle, int inputs, int outputs, HostFormat format) = 0;
    /// Writes the codec's channel counts and format into whichever pointers are not null. An absent handle
    /// writes 0 to both counts and leaves the format alone. [shared]
    virtual void GetCodecIO(CodecHandle handle, int* inputs, int* outputs, HostFormat* format) = 0;
    /// SetCodecIO with the current outputs and format -1. [exclusive]
    virtual int SetCodecInputs(CodecHandle handle, int inputs) = 0;
    /// SetCodecIO with the current inputs. [exclusive]
    virtual int SetCodecOutputs(CodecHandle handle, int outputs, HostFormat format) = 0;
    /// Hz, 1 to 768000. An encoder or decoder takes it at its next block, which re-primes its pipeline; the
    /// cross-coder and the meters accept it and keep running at 48000. Returns 1; 0 when absent or for a rate
    /// outside that range, which changes nothing. [exclusive]
    virtual int SetCodecSampleRate(CodecHandle handle, int rate) = 0;
    /// When on, the codec adds into the host's output buffers instead of overwriting them. Returns 1, 0 when
    /// absent. [shared]
    virtual int SetCodecAccumulate(CodecHandle handle, bool on) = 0;
    /// The handle of these fields when it is registered, else -1. [shared]
    virtual CodecHandle FindCodec(int type, int hostA, int hostB, int hostC) = 0;
    /// Writes a codec's settings to the debug channel; -1 dumps every codec in ascending handle order. An absent
    /// handle writes "Codec <handle> not found". [shared] Never makes a block fail, as no read does.
    virtual void DumpCodec(CodecHandle handle) = 0;
    /// Samples from an input sample to the output sample it becomes; 0 when absent or for -1. [shared]
    virtual int GetCodecLatency(CodecHandle handle) = 0;
    /// Runs one block of any length through a codec. `in` holds the codec's input count of pointers and `out`
    /// its output count (six for a decoder of five outputs in format 2); no pointer past them is read. A null
    /// entry is a channel the host does not want: it is skipped, and every other channel comes out as it
    /// would have. An output buffer may be an input buffer too (in place) and gives the same. The output is
    /// ramped towards `gain` from *gainState, which receives the gain reached; without a state the gain applies
    /// at once. A non-finite gain is ignored (the ramp keeps the target of the block before) and a non-finite
    /// *gainState starts the ramp on its target. Returns false, touching no buffer, when the handle is absent,
    /// frames is negative, an array is null or the codec is being configured on another thread. Returns false
    /// too when the codec cannot take its present settings (an order below 1, no stems); an encoder or
    /// cross-coder has then still cleared the outputs beyond its channels, unless accumulating. Allocates
    /// nothing once the codec has seen its longest block. [shared]
    virtual bool ProcessCodec(CodecHandle handle, const float* const* in, float* const* out, int frames, float gain,
                              GainRampState* gainState) = 0;
    /// Turns the listener's head, for a cross-coder as for a decoder in the headphone format (29): yaw +30
    /// moves a source ahead to azimuth -30. Other codecs ignore it. Degrees; a non-finite angle is ignored.
    /// Never waits for a configuration or rebuild: the angles reach the codec's next frame. [shared]
    virtual void SetCodecRotation(CodecHandle handle, float yaw, float pitch, float roll) = 0;
    /// Points a stem of an encoder; the change fades in over the next 64 samples. A distance of exactly 0
    /// keeps the stem's direction and records the distance; in a room the distance is a fraction of half the
    /// smaller horizontal room side, never closer than 0.5 m. An unknown handle or stem, or a non-finite
    /// value, is ignored. [shared] A block that collides with this call returns false.
    virtual void SetEncoderStem(CodecHandle handle, int stem, float azimuth, float elevation, float distance) = 0;
    /// 0 point sources; another value simulates a room (1, 2 and 3 small, medium and large presets). Stem
    /// directions survive the change. [shared]
    virtual void SetEncoderRoomType(CodecHandle handle, int roomType) = 0;
    /// Configures a decoder for `inputChannels` ambisonic channels and `outputs` host channels of a host
    /// format: 29 is headphones (two outputs, left then right), any other loudspeakers. Designs the decoder on
    /// the calling thread, which can take tens of milliseconds; blocks return false meanwhile. A change to or
    /// from format 29 makes a new node, which starts at 48 kHz until the rate is set again. Five outputs in
    /// format 2 go to host channels 0, 1, 2, 4 and 5, so the output array must then hold six pointers. A
    /// layout with four or more loudspeakers on one circle (every flat layout, the rings of 5.0.6) is
    /// triangulated through points jittered by the calling thread's random numbers, so two identical decoders
    /// can differ slightly (up to 6 % of a gain on 5.0.6) unless each is made on a fresh thread. Returns 1; 0
    /// when absent or for counts outside 1 to 64, which change nothing. [shared]
    virtual int ConfigureDecoder(CodecHandle handle, int inputChannels, int outputs, HostFormat format) = 0;
    /// Routes a decoder's loudspeaker (stem 0 to 63) to a host channel and points it, in degrees, until the
    /// next change of order, rate or layout. An elevation of exactly +-90 stays; any other is held within +-45.
    /// Ignored where the output count and format fix the channel map (1 or 2 outputs; 3 with formats 26 and
    /// 31; 5 with formats 2, 4, 27 and 33) and for a non-finite azimuth; headphones take the routing only. A
    /// moved loudspeaker is designed in at the next block. Once one loudspeaker is routed, those not routed
    /// reach no host channel until the next ConfigureDecoder. Returns 0. [shared] A block waits while this
    /// runs.
    virtual int SetDecoderStem(CodecHandle handle, int stem, int hostChannel, float azimuth, float elevation) = 0;
    /// SetCodecIO for any codec class; returns 0 in every case. [exclusive]
    virtual int SetCodecIODirect(CodecHandle handle, int inputs, int outputs, HostFormat format) = 0;
    /// Power-map meter: display points across, 1 to 1024; another value is ignored. A change rebuilds the
    /// meter at its next block and moves the read-out's pointers. [shared]
    virtual void SetPowerMapDisplayWidth(CodecHandle handle, int width) = 0;
    /// Power-map meter: 60, 90 or 180 degrees, anything else 360. [shared]
    virtual void SetPowerMapFieldOfView(CodecHandle handle, int degrees) = 0;
    /// Power-map meter: accepted and ignored. [shared]
    virtual void SetPowerMapReservedPair(CodecHandle handle, float first, float second) = 0;
    /// Power-map meter: fills the record with the latest map; 1 when a map was ready, else 0. A null record is
    /// not written. [shared]
    virtual int ReadPowerMap(CodecHandle handle, PowerMapReadout* out) = 0;
    /// Direction-of-arrival meter: fills the record; 1, or 0 when absent. A null record is not written.
    /// [shared]
    virtual int ReadDOA(CodecHandle handle, DOAReadout* out) = 0;
    /// The process-wide node registry, built on first use. [no lock]
    virtual ambisonics::CodecMap* GetCodecMap() = 0;
    /// The same as GetCodecMap. [no lock]
    virtual ambisonics::CodecMap* GetCodecMapAlias() = 0;
    /// A new node that belongs to the caller, who deletes it through any of its interfaces; null for a kind
    /// outside the enumeration. Throws std::bad_alloc when memory runs out. [no lock]
    virtual ambisonics::Encoder* CreateEncoderNode(EncoderKind kind) = 0;
    virtual ambisonics::Decoder* CreateDecoderNode(DecoderKind kind) = 0;
    virtual ambisonics::Transformer* CreateTransformerNode(TransformerKind kind) = 0;
    /// Kind 0 only.
    virtual ambisonics::PowerMapMeter* CreatePowerMapMeterNode(int kind) = 0;
    /// Kind 0 only.
    virtual ambisonics::DOAMeter* CreateDOAMeterNode(int kind) = 0;
    /// The largest order N with (N + 1)^2 <= nSH; 0 for a count outside 1 to 64. [no lock]
    virtual int OrderFromChannelCount(int nSH) = 0;
    /// (order + 1)^2 for orders 0 to 7, else 0. [no lock]
    virtual int ChannelCountFromOrder(int order) = 0;
    /// code & 0xfff. [no lock]
    virtual int GetLayoutChannelCount(LayoutCode code) = 0;
    /// (code >> 12) & 0xff. [no lock]
    virtual int GetLayoutVariant(LayoutCode code) = 0;
    /// (code >> 20) & 0x3f. [no lock]
    virtual int GetLayoutExtra(LayoutCode code) = 0;
    /// Packs a layout code; every field is masked to its width. [no lock]
    virtual LayoutCode MakeLayoutCode(int count, int variant, int extra) = 0;
};

// The exported entry points, plain C functions without arguments, callable from any thread. Look them up by
// these names after loading the library.

/// "GetOrbelaneInterface" and "GetDLLInterface": the module object, built on the first call; both give the
/// same pointer. The host never deletes it.
extern "C" {
using GetOrbelaneInterfaceProc = OrbelaneInterface* (*)();
/// "GetOrbelaneVersion": 6.
using GetOrbelaneVersionProc = int (*)();
}

// The same entry points for a host that links the library when it is built (CMake's Orbelane::Orbelane,
// pkg-config's orbelane) instead of loading it at run time.
#if defined(_WIN32)
#ifdef ORBELANE_BUILDING_LIBRARY
#define ORBELANE_API __declspec(dllexport)
#else
#define ORBELANE_API __declspec(dllimport)
#endif
#else
#define ORBELANE_API __attribute__((visibility("default")))
#endif

extern "C" {
ORBELANE_API OrbelaneInterface* GetOrbelaneInterface();
ORBELANE_API OrbelaneInterface* GetDLLInterface();
ORBELANE_API int GetOrbelaneVersion();
}
