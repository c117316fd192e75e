// The decoders' audio paths allocate nothing once they are set up; the mode-matching decoder not even when
// a loudspeaker moves.

#include <gtest/gtest.h>

#include <vector>

#include "modules/decoding/ambi_dec.h"
#include "modules/decoding/ambi_dec_basic.h"
#include "modules/decoding/ambi_decor.h"
#include "spatial/direction_presets.h"
#include "support/counting_allocator.h"

namespace {

// Channel buffers with the pointer arrays that the process calls take. The pointers refer into in
// and out, so those vectors must not be resized after construction, and a copied Frames would
// still point at the buffers of its source.
struct Frames {
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> pi;
    std::vector<float*> po;
    Frames(int nIn, int nOut, int len) : in(nIn, std::vector<float>(len, 0.25f)), out(nOut, std::vector<float>(len)) {
        for (auto& c : in) pi.push_back(c.data());
        for (auto& c : out) po.push_back(c.data());
    }
};

TEST(DecoderAllocation, SpectralFramesAllocateNothing) {
    for (int binaural : {0, 1}) {
        ambi_dec_state* h = nullptr;
        ambi_dec_alloc(&h);
        ambi_dec_set_sample_rate(h, 48000);
        ambi_dec_set_master_order(h, 3);
        ambi_dec_load_preset(h, PRESET_5_0_6);
        ambi_dec_set_binauralise(h, binaural);
        // Comes after all the settings and before the first frame, so that frame already runs with
        // the chosen preset and output mode.
        ambi_dec_rebuild(h);
        // Sixteen inputs are the harmonics of order 3, (3 + 1) squared.
        Frames f(16, 11, 128);
        ambi_dec_process_frame(h, f.pi.data(), f.po.data(), 16, 11, 128);  // interpolates the HRTFs once
        {
            // Lives only in this block, so set-up, the first frame and the release stay outside
            // the count.
            AllocationCounter counter;
            for (int i = 0; i < 8; ++i) ambi_dec_process_frame(h, f.pi.data(), f.po.data(), 16, 11, 128);
            EXPECT_EQ(counter.count(), 0u) << "binaural " << binaural;
        }
        ambi_dec_release(&h);
    }
}

TEST(DecoderAllocation, ModeMatchingDecoderAllocatesNothingWhenALoudspeakerMoves) {
    ambi_dec_basic_state* h = nullptr;
    ambi_dec_basic_alloc(&h);
    ambi_dec_basic_set_order(h, 3);
    ambi_dec_basic_load_preset(h, PRESET_5_0_6);
    ambi_dec_basic_set_sample_rate(h, 48000);
    Frames f(16, 11, 64);
    ambi_dec_basic_process_frame(h, f.pi.data(), f.po.data(), 16, 11);
    {
        AllocationCounter counter;
        for (int i = 0; i < 8; ++i) {
            // The azimuth goes from 20 to 27 degrees, so each counted frame follows a real move
            // and not a repeated setting.
            ambi_dec_basic_set_loudspeaker_azi(h, 0, 20.0f + static_cast<float>(i));
            ambi_dec_basic_process_frame(h, f.pi.data(), f.po.data(), 16, 11);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    ambi_dec_basic_release(&h);
}

TEST(DecoderAllocation, DecorrelatorFramesAllocateNothing) {
    ambi_decor_state* h = nullptr;
    ambi_decor_alloc(&h);
    ambi_decor_set_num_loudspeakers(h, 8);
    ambi_decor_set_sample_rate(h, 48000);
    ambi_decor_rebuild(h);
    Frames f(1, 8, 128);
    {
        AllocationCounter counter;
        // No frame runs before the counter starts, so here even the first one after the rebuild
        // must not allocate.
        for (int i = 0; i < 8; ++i) ambi_decor_process_frame(h, f.pi.data(), f.po.data(), 1, 8, 0);
        EXPECT_EQ(counter.count(), 0u);
    }
    ambi_decor_release(&h);
}

}  // namespace
