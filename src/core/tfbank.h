#pragma once

#include <memory>

#include "core/complex.h"

/// The time-frequency filterbank of the frequency-domain modules: block operations over the core of
/// tfbank_core.h. A call takes whole hops of planar time samples (nSamples / R slots; a remainder is
/// ignored, and fewer than R samples do nothing) and stores or reads the band values of every channel and
/// slot in the caller's complex array, by the handle's layout:
///   TFBANK_LAYOUT_BAND_CH_TIME: [band][channel][slot];  TFBANK_LAYOUT_TIME_CH_BAND: [slot][channel][band].
/// Modules make it with hop 128, the linear-phase prototype and the hybrid low bands: 133 bands, one slot
/// per 128 samples, 1536 samples of processing delay.
/// Band arrays come in three forms: exact (a 3-D block array of the layout's dimensions, the slot count
/// being that of the call), strided (a 3-D block array whose channel and slot dimensions are capacities:
/// [n_bands][chCap][slotCap] or [slotCap][chCap][n_bands]) and flat (one contiguous array of the exact
/// layout). Time signals are channel pointers, or one array with channel c at c * nSamples (flat form).
/// The caller passes arrays sized for the handle's channel counts; nothing is checked.
/// [one thread per handle] The block operations allocate nothing; creation, the channel change, the one-shot
/// analysis and the FIR conversion do.

enum : int {
    TFBANK_LAYOUT_BAND_CH_TIME = 0,
    TFBANK_LAYOUT_TIME_CH_BAND = 1,
};

/// Centres of the nine lowest hybrid bands as multiples of the centres of bins 0 to 4.
inline constexpr float tfbank_hybrid_centre_map[9][5] = {
    {1.0f, 0, 0, 0, 0},    {0, 0.7501f, 0, 0, 0}, {0, 1.2499f, 0, 0, 0}, {0, 0, 0.8751f, 0, 0}, {0, 0, 1.1249f, 0, 0},
    {0, 0, 0, 0.9167f, 0}, {0, 0, 0, 1.0833f, 0}, {0, 0, 0, 0, 0.9375f}, {0, 0, 0, 0, 1.0625f},
};

struct tfbank;

/// Makes a handle with zeroed state; n_in or n_out may be 0 (an analysis-only bank has no outputs).
/// A hop that does not divide 1024 (or is below 4 with the hybrid bands) or an unknown layout makes no
/// handle and sets *bank to null.
void tfbank_create(tfbank** bank, int n_in, int n_out, int hop, int low_delay, int hybrid, int layout);
/// Frees the handle and sets *bank to null; null is ignored.
void tfbank_destroy(tfbank** bank);

/// Lets a member own a handle from tfbank_create, so that it goes with its owner, also when the owner's
/// constructor throws after making it.
struct TfbankDeleter {
    void operator()(tfbank* bank) const { tfbank_destroy(&bank); }
};
using TfbankPtr = std::unique_ptr<tfbank, TfbankDeleter>;

/// tfbank_create into an owner: null where tfbank_create makes no handle.
inline TfbankPtr tfbank_make(int n_in, int n_out, int hop, int low_delay, int hybrid, int layout) {
    tfbank* bank = nullptr;
    tfbank_create(&bank, n_in, n_out, hop, low_delay, hybrid, layout);
    return TfbankPtr(bank);
}

void tfbank_forward(tfbank* bank, const float* const* in, int nSamples, c32* const* const* out);
void tfbank_forward_strided(tfbank* bank, const float* const* in, int nSamples, int chCap, int slotCap,
                            c32* const* const* out);
void tfbank_forward_flat(tfbank* bank, const float* in, int nSamples, c32* out);
/// Synthesis; the caller's band array is not modified.
void tfbank_inverse(tfbank* bank, const c32* const* const* in, int nSamples, float* const* out);
void tfbank_inverse_strided(tfbank* bank, const c32* const* const* in, int nSamples, int chCap, int slotCap,
                            float* const* out);
void tfbank_inverse_flat(tfbank* bank, const c32* in, int nSamples, float* out);

/// One hop in the lane form, for a module that maps each band across channels: the bands of every channel
/// as rows, one channel in each lane, so that band b of channel c is re[b][c] + i im[b][c]. re and im hold
/// n_bands pointers. A row has room for the channels rounded up to a multiple of four; the lanes past the
/// channels are read and written freely and ignored. This skips the band array and its layout.
/// Analysis of R samples of every channel, in[c]; the rows are valid until the handle's next call.
void tfbank_forward_rows(tfbank* bank, const float* const* in, const float** re, const float** im);
/// The rows that tfbank_inverse_rows reads, for the caller to fill; they stay put until the channel change.
void tfbank_synthesis_rows(tfbank* bank, float** re, float** im);
/// Synthesis of R samples of every channel, out[c], from the rows of tfbank_synthesis_rows, whose values it
/// may overwrite.
void tfbank_inverse_rows(tfbank* bank, float* const* out);

/// Changes the channel counts; the remaining channels keep their filter state. [set-up] Allocates.
void tfbank_set_channels(tfbank* bank, int n_in, int n_out);
/// Zeroes all filter state.
void tfbank_clear(tfbank* bank);

/// Centre frequency in Hz of each band. With a handle: from the bins k fs / (2R), the nine lowest hybrid
/// bands through tfbank_hybrid_centre_map. Without one (null): the stored centres of the hop-128 hybrid bank,
/// at 44.1 kHz when fs is exactly 44100, else at 48 kHz. At most nBands values are written (and at most the
/// handle's band count, or 133 without a handle).
void tfbank_band_centre_freqs(const tfbank* bank, float fs, int nBands, float* out);
int tfbank_num_bands(const tfbank* bank);
/// Samples from an input to the output of analysis followed by synthesis.
int tfbank_processing_delay(const tfbank* bank);

/// One-shot analysis of an interleaved signal in[len][nCh] into out[n_bands][F][nCh] with
/// F = (int)((float)len / R + 0.9999) slots (the signal zero-padded to F R samples). [set-up] Allocates.
void tfbank_analyse_signal(const float* in, int len, int nCh, int hop, int low_delay, int hybrid, c32* out);

/// One complex gain per band, channel and filter for FIRs fir[nDirs][nCh][len]: the magnitude is the band
/// energy of the filter relative to a unit impulse, the phase that relative to an impulse at a reference
/// position common to all filters (one sample after the mean peak of the first filter's channels), so that
/// the bulk delay goes and the differences between channels and filters stay. out[n_bands][nCh][nDirs].
/// [set-up] Allocates.
void tfbank_fir_to_band_gains(const float* fir, int nDirs, int nCh, int len, int hop, int low_delay, int hybrid,
                              c32* out);
