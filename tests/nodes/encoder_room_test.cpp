/*
 * Applies room presets by number to an EncoderRoom and reads back size, wall absorption,
 * reflection order and gain through the node's getters.
 */
#include <gtest/gtest.h>

#include "nodes/encoder_room.h"

TEST(RoomPreset, AppliesTheRoomOfItsTypeThroughTheRoomSlots) {
    ambisonics::EncoderRoom node;
    // Type 0 and a null node are refused with false.
    EXPECT_FALSE(ambisonics::ApplyRoomPreset(&node, 0));
    EXPECT_FALSE(ambisonics::ApplyRoomPreset(nullptr, 2));
    EXPECT_TRUE(ambisonics::ApplyRoomPreset(&node, 4));
    EXPECT_EQ(node.GetRoomSizeX(), 9.1f);
    EXPECT_EQ(node.GetRoomGain(), 1.0f);

    struct Expected {
        int type;
        float size[3];
        // Two values per axis: index 3 is read back as axis 3 / 2 = 1, side 3 % 2 = 1.
        float absorption[6];
        int order;
        float gain;
    };
    const Expected rooms[] = {
        {1, {4.0f, 2.0f, 2.2f}, {0.4f, 0.4f, 0.4f, 0.4f, 0.3f, 0.2f}, 3, 2.0f},
        {3, {29.1f, 18.0f, 5.0f}, {0.25f, 0.25f, 0.25f, 0.25f, 0.2f, 0.28f}, 7, 4.0f},
        {2, {9.1f, 8.0f, 3.0f}, {0.41f, 0.43f, 0.41f, 0.43f, 0.4f, 0.48f}, 3, 4.0f},
    };
    for (const Expected& e : rooms) {
        // Switched off before each preset, so the check below shows that the preset itself
        // switches reflections on.
        node.SetReflectionsEnabled(false);
        EXPECT_TRUE(ambisonics::ApplyRoomPreset(&node, e.type));
        EXPECT_EQ(node.GetRoomSizeX(), e.size[0]);
        EXPECT_EQ(node.GetRoomSizeY(), e.size[1]);
        EXPECT_EQ(node.GetRoomSizeZ(), e.size[2]);
        for (int wall = 0; wall < 6; ++wall) EXPECT_EQ(node.GetWallAbsorption(wall / 2, wall % 2), e.absorption[wall]);
        EXPECT_EQ(node.GetReflectionOrder(), e.order);
        EXPECT_TRUE(node.GetReflectionsEnabled());
        EXPECT_EQ(node.GetRoomGain(), e.gain);
    }
}
