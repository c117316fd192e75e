#pragma once

#include <vector>

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_roomsim;

namespace ambisonics {

/// Places the host's stems as sources in a simulated shoebox room and returns the ambisonic signal of one
/// listener, at the room centre plus an offset. Stems keep their direction and their distance relative to
/// half the smaller horizontal room dimension; at most 16 stems are heard. Frames of 128 samples and the
/// room's own 128-sample delay give a latency of 256 samples.
class EncoderRoom final : public FramedNode<Encoder, EncoderRoom>, public Room {
public:
    EncoderRoom();
    ~EncoderRoom() override;
    EncoderRoom(const EncoderRoom&) = delete;
    EncoderRoom& operator=(const EncoderRoom&) = delete;

    int GetLatency() const override;
    /// Azimuth and elevation in degrees; the distance is a fraction of half the smaller horizontal room
    /// dimension, never closer than 0.5 m. Non-finite values are ignored.
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    float GetDistance(int index) const override;
    /// The output also carries the room gain; the state the caller gets back is in host units.
    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                         GainRampState* gainState) override;
    bool Process(float* const* out, const float* const* in, int frames) override;

    void SetReflectionOrder(int order) override;
    int GetReflectionOrder() const override;
    void SetReflectionsEnabled(bool on) override;
    bool GetReflectionsEnabled() const override;
    void SetRoomGain(float gain) override;
    float GetRoomGain() const override;
    void SetWallAbsorption(int xyz_idx, int posNeg_idx, float coefficient) override;
    float GetWallAbsorption(int xyz_idx, int posNeg_idx) const override;
    void SetRoomSizeX(float metres) override;
    void SetRoomSizeY(float metres) override;
    void SetRoomSizeZ(float metres) override;
    float GetRoomSizeX() const override;
    float GetRoomSizeY() const override;
    float GetRoomSizeZ() const override;
    void SetListenerOffsetX(float metres) override;
    void SetListenerOffsetY(float metres) override;
    void SetListenerOffsetZ(float metres) override;
    float GetListenerOffsetX() const override;
    float GetListenerOffsetY() const override;
    float GetListenerOffsetZ() const override;

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    struct Source {
        float azimuth;    ///< radians
        float elevation;  ///< radians
        float distance;   ///< metres from the listener
        bool moved;
    };

    void LoadLayoutSources(int nIn);
    void PlaceSources();
    void MarkAllMoved();
    void SetHorizontalSize(int axis, float metres);
    void MoveListener(int axis, float metres);
    float HalfSmallerSide() const;
    bool IsSource(int index) const;

    ambi_roomsim* module_ = nullptr;
    float offset_[3] = {0, 0, 0};
    std::vector<Source> sources_;
    float roomGain_ = 1.0f;
    float roomGainReciprocal_ = 1.0f;
};

/// Applies the small (1), medium (2) or large (3) room through the room's own slots: size, the six wall
/// absorptions, reflection order, reflections on and room gain. False for type 0 or a null room; true for
/// any other type, which changes nothing beyond types 1 to 3.
bool ApplyRoomPreset(Room* room, int roomType);

}  // namespace ambisonics
