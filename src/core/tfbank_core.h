#pragma once

/// The inner engine of the time-frequency filterbank: an oversampled DFT filterbank on one 10-hop low-pass
/// prototype. Each analysis call takes one hop of R samples per input channel and gives R + 1 complex bins
/// spaced fs / (2R) apart (bin k centred on k fs / (2R)); each synthesis call takes R + 1 bins per output
/// channel and gives R samples. With the hybrid stage the four lowest non-zero bins are split into a lower
/// and an upper half each, so that a channel has R + 5 bands:
///   band 0: bin 0;  bands 2k - 1, 2k (k = 1..4): lower and upper half of bin k;  bands 9 .. R + 4: bins 5 .. R.
/// Analysis then synthesis returns the input delayed by 9R samples (linear phase) or 4R (low delay), and
/// by three hops more with the hybrid stage: 1152, 1536, 512 and 896 samples for R = 128.
/// [one thread per core] A core holds no locks. Nothing here allocates after creation but the channel change.

/// The bands of one channel, as separate real and imaginary parts of R + 5 (hybrid) or R + 1 floats.
struct tfbank_band_pair {
    float* re;
    float* im;
};

struct tfbank_core;
struct tfbank_core_hybrid;

/// Samples of the prototype tables; the hop decimates them by 1024 / R to a window of 10 R taps.
inline constexpr int kTfbankPrototypeTaps = 10240;
inline constexpr int kTfbankHopsPerWindow = 10;
/// Hops of delay that the hybrid stage adds.
inline constexpr int kTfbankHybridDelayHops = 3;

/// Makes a core with zeroed state. low_delay != 0 takes the low-delay prototype; hybrid != 0 adds the
/// half-band split. The hop R must divide 1024 (and be at least 4 with the hybrid stage, which splits bins
/// 1 to 4); otherwise no core is made and *core is set to null. Channel counts may be 0.
void tfbank_core_create(tfbank_core** core, int hop, int n_in, int n_out, int low_delay, int hybrid);
/// Frees the core and all it owns; null is ignored.
void tfbank_core_destroy(tfbank_core* core);
/// One hop of analysis: in[c] holds R samples of input channel c; out[c] receives its bins or bands.
void tfbank_core_forward(tfbank_core* core, const float* const* in, tfbank_band_pair* out);
/// One hop of synthesis: in[c] holds the bins or bands of output channel c, out[c] receives R samples.
/// With the hybrid stage the band pairs are merged in place and so overwritten.
void tfbank_core_inverse(tfbank_core* core, tfbank_band_pair* in, float* const* out);
/// The lane form of the two calls above, which the block operations use: the bands of every channel as
/// rows, one channel in each lane, so that band b of channel c is re[b][c] + i im[b][c]. re and im hold as
/// many pointers as there are bands. A row has room for the channels rounded up to a multiple of four; the
/// lanes past the channels are read and written freely and ignored.
/// One hop of analysis; the rows are valid until the core's next call.
void tfbank_core_forward_rows(tfbank_core* core, const float* const* in, const float** re, const float** im);
/// The rows that the next synthesis reads, for the caller to fill; they stay put until the channel change.
void tfbank_core_synthesis_rows(tfbank_core* core, float** re, float** im);
/// One hop of synthesis from the rows of tfbank_core_synthesis_rows, whose values it may overwrite.
void tfbank_core_inverse_rows(tfbank_core* core, float* const* out);
/// Changes the channel counts; channels that remain keep their state, added ones start from silence.
/// [set-up] Allocates.
void tfbank_core_set_channels(tfbank_core* core, int n_in, int n_out);
/// Zeroes every ring (input, output, hybrid); the hop positions stay where they are.
void tfbank_core_clear(tfbank_core* core);

/// The hybrid stage alone: a zeroed ring of seven analysis frames per input channel. R must be at least 4,
/// otherwise no stage is made and *hybrid is set to null.
void tfbank_core_hybrid_create(tfbank_core_hybrid** hybrid, int hop, int n_in, int n_out);
/// Splits the R + 1 bins of every input channel into R + 5 bands, in place (the buffers hold R + 5 floats).
/// Bands are three hops late against the bins that came in.
void tfbank_core_hybrid_analyse(tfbank_core_hybrid* hybrid, tfbank_band_pair* bands);
/// Merges the R + 5 bands of every output channel back into R + 1 bins, in place.
void tfbank_core_hybrid_synthesise(tfbank_core_hybrid* hybrid, tfbank_band_pair* bands);
void tfbank_core_hybrid_destroy(tfbank_core_hybrid* hybrid);
