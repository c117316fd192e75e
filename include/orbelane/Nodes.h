#pragma once

// The processing nodes as a host sees them. Every class here is a pure interface whose virtual slots are
// part of the module's binary interface: their order never changes and nothing is inserted among them.
//
// Ownership: a node from a factory of OrbelaneInterface belongs to the host, which deletes it through any of
// its interfaces (every destructor is virtual). Mixins are further interfaces of the same object; reach one
// with dynamic_cast from the node pointer, e.g. dynamic_cast<ambisonics::Room*>(encoder), which gives null
// when the node has no such mixin.
//
// Threads: nodes have no lock. A host that drives a node directly calls it from one thread at a time;
// different nodes are independent. Setters only store the value and mark the node; the work happens in the
// next Reset or block, on the thread that calls it.
//
// Angles are degrees: azimuth 0 is ahead and +90 left, elevation +90 is up. Ambisonic signals are ACN
// ordered, (order + 1)^2 channels, SN3D normalised at the edges. Buffers are planar 32-bit floats, one
// pointer per channel, with no alignment required.

#include "orbelane/Types.h"

namespace ambisonics {

/// What every node shares.
class Node {
public:
    virtual ~Node() = default;
    /// Ambisonic order, 1 to 7 (the bypass transformer also takes 0). Another value is stored, and the node
    /// then processes nothing (its blocks return false) until a usable order is set.
    virtual void SetOrder(int order) = 0;
    /// Hz, 1 to 768000; another rate is refused and changes nothing. A change re-primes the node's queues at
    /// its next block; the latency stays the same.
    virtual void SetSampleRate(int rate) = 0;
    virtual int GetOrder() const = 0;
    virtual int GetSampleRate() const = 0;
    /// Samples from an input sample to the output sample it becomes.
    virtual int GetLatency() const = 0;
    /// Applies pending settings and refills the pipeline with one frame of silence.
    virtual void Reset() = 0;
};

/// Mono stems in, an ambisonic bus out. Stems are indexed from 0 below the layout's channel count.
class Encoder : public Node {
public:
    /// The stem layout. A code with built-in directions places the stems there at the next reset or block.
    virtual void SetLayout(LayoutCode layout) = 0;
    virtual LayoutCode GetLayout() const = 0;
    /// The channel count of the stored layout, as it stands (not clamped to what the node can take).
    virtual int GetChannelCount() const = 0;
    /// Points a stem; an index outside the stems is ignored. The distance is in the node's own units.
    virtual void SetDirection(int index, float azimuth, float elevation, float distance) = 0;
    /// Degrees; 0 for an index outside the stems.
    virtual float GetAzimuth(int index) const = 0;
    virtual float GetElevation(int index) const = 0;
    /// 1.0 for a stem whose distance was never set.
    virtual float GetDistance(int index) const = 0;
    /// When on, blocks add into the output buffers instead of overwriting them.
    virtual void SetAccumulate(bool on) = 0;
    virtual bool GetAccumulate() const = 0;
    /// Runs a block of any length. `in` holds one pointer per stem, `out` one per ambisonic channel; an output
    /// pointer may be null, and that channel is then skipped. The output is ramped towards `gain`, starting
    /// from *gainState (which receives the gain reached), or at `gain` at once when gainState is null.
    /// Returns true when the block was handled; frames of 0 return true and touch nothing. Negative frames,
    /// a null array or settings the node cannot take return false and touch nothing. A non-finite gain is
    /// ignored (the ramp keeps its target) and a non-finite *gainState starts the ramp on its target.
    virtual bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                                 GainRampState* gainState) = 0;
    /// ProcessWithGain with gain 1.0 and no ramp state.
    virtual bool Process(float* const* out, const float* const* in, int frames) = 0;
};

/// An ambisonic bus in, loudspeaker channels out. The layout is the loudspeaker layout and the directions are
/// loudspeaker directions; the slots mean what they mean for Encoder.
class Decoder : public Node {
public:
    virtual void SetLayout(LayoutCode layout) = 0;
    virtual LayoutCode GetLayout() const = 0;
    virtual int GetChannelCount() const = 0;
    /// Moves a loudspeaker until the next change of order, rate or layout, which restores the layout's
    /// directions. Decoders accept the distance and ignore it.
    virtual void SetDirection(int index, float azimuth, float elevation, float distance) = 0;
    virtual float GetAzimuth(int index) const = 0;
    virtual float GetElevation(int index) const = 0;
    virtual float GetDistance(int index) const = 0;
    virtual void SetAccumulate(bool on) = 0;
    virtual bool GetAccumulate() const = 0;
    virtual bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                                 GainRampState* gainState) = 0;
    virtual bool Process(float* const* out, const float* const* in, int frames) = 0;
};

/// The omnidirectional loudspeaker decoder (DecoderKind::Omni): every loudspeaker gets its own decorrelated
/// copy of the omnidirectional channel, whatever the other channels and the loudspeaker directions. Reach it
/// with dynamic_cast from the Decoder that the factory returns.
class DecoderOmni : public Decoder {
public:
    /// The node has no options: accepted and ignored.
    virtual void SetOption(int option, bool on) = 0;
    /// Always false.
    virtual bool GetOption(int option) const = 0;
};

/// An ambisonic bus in and out: bypass, rotation, upmix.
class Transformer : public Node {
public:
    virtual void SetAccumulate(bool on) = 0;
    virtual bool GetAccumulate() const = 0;
    /// As ProcessWithGain with the same buffers for input and output; they must have room for the larger of
    /// the two channel counts.
    virtual bool ProcessInPlaceWithGain(float* const* buffers, int frames, float gain, GainRampState* gainState) = 0;
    virtual bool ProcessInPlace(float* const* buffers, int frames) = 0;
    /// The contract of Encoder::ProcessWithGain, with ambisonic channels on both sides.
    virtual bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                                 GainRampState* gainState) = 0;
    virtual bool Process(float* const* out, const float* const* in, int frames) = 0;
};

/// An analyser: an ambisonic bus in, a picture out through its mixin.
class Meter : public Node {
public:
    /// Feeds a block of any length; nothing is written. Frames of 0 return true; negative frames or a null
    /// array return false.
    virtual bool Process(const float* const* in, int frames) = 0;
};

/// Room simulation of a room encoder: a shoebox with the listener near its centre. Metres throughout.
class Room {
public:
    virtual ~Room() = default;
    virtual void SetReflectionOrder(int order) = 0;
    virtual int GetReflectionOrder() const = 0;
    virtual void SetReflectionsEnabled(bool on) = 0;
    virtual bool GetReflectionsEnabled() const = 0;
    /// Extra linear output gain of the room.
    virtual void SetRoomGain(float gain) = 0;
    virtual float GetRoomGain() const = 0;
    /// Absorption coefficient of one wall: xyz_idx 0 to 2 picks the axis, posNeg_idx 0 the far and 1 the
    /// near wall of it. Values the room model cannot take are refused by it.
    virtual void SetWallAbsorption(int xyz_idx, int posNeg_idx, float coefficient) = 0;
    virtual float GetWallAbsorption(int xyz_idx, int posNeg_idx) const = 0;
    virtual void SetRoomSizeX(float metres) = 0;
    virtual void SetRoomSizeY(float metres) = 0;
    virtual void SetRoomSizeZ(float metres) = 0;
    virtual float GetRoomSizeX() const = 0;
    virtual float GetRoomSizeY() const = 0;
    virtual float GetRoomSizeZ() const = 0;
    /// Moves the listener (and every source with it) away from the room centre.
    virtual void SetListenerOffsetX(float metres) = 0;
    virtual void SetListenerOffsetY(float metres) = 0;
    virtual void SetListenerOffsetZ(float metres) = 0;
    virtual float GetListenerOffsetX() const = 0;
    virtual float GetListenerOffsetY() const = 0;
    virtual float GetListenerOffsetZ() const = 0;
};

/// Angular spread of the stems of a spread encoder.
class SpreadSource {
public:
    virtual ~SpreadSource() = default;
    /// Full angular width in degrees; an index outside the stems is ignored.
    virtual void SetSpread(int index, float width) = 0;
    /// 0 for an index outside the stems.
    virtual float GetSpread(int index) const = 0;
};

/// Max-rE weighting of a loudspeaker decoder, applied at its next design.
class DecoderMaxrE {
public:
    virtual ~DecoderMaxrE() = default;
    virtual void SetMaxrE(bool on) = 0;
    virtual bool GetMaxrE() const = 0;
};

/// Choice of decoding method of a method-selectable decoder.
class DecoderMethod {
public:
    virtual ~DecoderMethod() = default;
    virtual void SetMethod(int method) = 0;
    virtual int GetMethod() const = 0;
    virtual int GetMethodCount() const = 0;
    /// A static text owned by the module, or null for an unknown method.
    virtual const char* GetMethodName(int method) const = 0;
};

/// Rotation of the sound field, in degrees.
class Rotation {
public:
    virtual ~Rotation() = default;
    virtual void SetYawPitchRoll(float yaw, float pitch, float roll) = 0;
    virtual float GetYaw() const = 0;
    virtual float GetPitch() const = 0;
    virtual float GetRoll() const = 0;
};

/// Settings of a binaural decoder; each change rebuilds its filters before its next block.
class Binaural {
public:
    virtual ~Binaural() = default;
    virtual void SetDiffuseMatching(bool on) = 0;
    virtual bool GetDiffuseMatching() const = 0;
    virtual void SetTruncationEQ(bool on) = 0;
    virtual bool GetTruncationEQ() const = 0;
    /// 0 none, 1 diffuse-field equalisation, 2 phase simplification, 3 both; another value changes nothing.
    virtual void SetPreprocessing(int mode) = 0;
    virtual int GetPreprocessing() const = 0;
    /// 0 to 4; another value changes nothing.
    virtual void SetDecodingMethod(int method) = 0;
    virtual int GetDecodingMethod() const = 0;
};

/// Linear gain of every channel above the omnidirectional one.
class NonOmniGain {
public:
    virtual ~NonOmniGain() = default;
    /// Returns the gain that was set before.
    virtual float SetNonOmniGain(float gain) = 0;
    virtual float GetNonOmniGain() const = 0;
};

/// Input order of an upmixer; the node's own order is the output order.
class Upmix {
public:
    virtual ~Upmix() = default;
    /// An input order above 7 or above the output order leaves the node unconfigured.
    virtual void SetInputOrder(int order) = 0;
    /// -1 until set.
    virtual int GetInputOrder() const = 0;
};

/// Read-out and display settings of a power-map meter.
class PowerMap {
public:
    virtual ~PowerMap() = default;
    /// Writes the latest finished map (see PowerMapReadout for the fields) when one is ready, then asks for
    /// the next. Returns 1 when a map was ready, else 0 and nothing is written.
    virtual int ReadMap(const float** dirs, const float** map, int* pointCount, int* width, int* hfov, int* aspect) = 0;
    /// 0 each map scaled to its own range, 1 peak hold, 2 fixed range; another value changes nothing.
    virtual void SetNormalisationType(int type) = 0;
    virtual void SetMaximum(float value) = 0;
    virtual void SetMinimum(float value) = 0;
    virtual int GetNormalisationType() const = 0;
    virtual float GetMaximum() const = 0;
    virtual float GetMinimum() const = 0;
    /// Display points across, 1 to 1024; another value changes nothing. A change rebuilds the meter at its
    /// next Reset or block, which moves the pointers that ReadMap hands out.
    virtual void SetDisplayWidth(int points) = 0;
    /// 60, 90 or 180 degrees; anything else means 360. A change rebuilds the meter.
    virtual void SetHorizontalFieldOfView(int degrees) = 0;
    /// Accepted and ignored.
    virtual void SetReservedPair(float first, float second) = 0;
};

/// Read-out of a direction-of-arrival meter (see DOAReadout for the fields).
class DOA {
public:
    virtual ~DOA() = default;
    virtual int GetBandCount() const = 0;
    /// Hands out the display set that is not being written and flips to the other one. Returns 1.
    virtual int ReadDisplay(float** azimuth, float** elevation, float** colour, float** alpha,
                            const int** sectorsPerBand, int* maxSectors, int* firstBand, int* lastBand) = 0;
};

/// A meter whose second interface is PowerMap.
class PowerMapMeter : public Meter, public PowerMap {};

/// A meter whose second interface is DOA.
class DOAMeter : public Meter, public DOA {};

/// The process-wide node registry. It has no lock: the host serialises its calls to it. It owns the nodes
/// stored in it; a node found here must not be deleted by the host.
class CodecMap {
public:
    virtual ~CodecMap() = default;
    /// The node stored under the key, or null.
    virtual Node* Find(NodeKey key) = 0;
    /// The node stored under the key; otherwise a new one chosen by the key's type bits (1 point-source
    /// encoder, 2 broadband decoder, 3 bypass transformer), stored and returned. Another type gives null and
    /// stores nothing. Throws std::bad_alloc when memory runs out.
    virtual Node* GetOrCreate(NodeKey key) = 0;
    /// Deletes the node stored under the key; a key with no node does nothing.
    virtual void Remove(NodeKey key) = 0;
    virtual bool IsFree(NodeKey key) const = 0;
    /// Deletes every stored node.
    virtual void Clear() = 0;
};

}  // namespace ambisonics
