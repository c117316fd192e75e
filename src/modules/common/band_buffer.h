#pragma once

#include <memory>
#include <new>

#include "core/block_array.h"
#include "core/complex.h"

/// Complex band values [bands][channels][slots] in one block, zeroed, in the form the filterbank's strided
/// calls take: c32*** tables with the elements behind them. Made at set-up; never resized on the audio path.
class BandBuffer {
public:
    BandBuffer(int bands, int channels, int slots)
        : block_(mem_calloc_3d(bands, channels, slots, sizeof(c32))),
          size_(static_cast<std::size_t>(bands) * channels * slots) {
        if (!block_) throw std::bad_alloc();
    }

    c32*** tables() const { return static_cast<c32***>(block_.get()); }
    c32* data() const { return tables()[0][0]; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<void, mem_free_deleter> block_;
    std::size_t size_;
};
