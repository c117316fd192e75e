// The binaural decoder's life cycle and settings; its rebuild and its frames have files of their own.

#include "modules/binaural/ambi_bin.h"

#include <algorithm>
#include <cmath>

#include "core/tfbank.h"
#include "modules/binaural/ambi_bin_internal.h"

using namespace binaural;

namespace {

// Only marks the state; ambi_bin_rebuild does the work, so several settings changed in a row cost
// one rebuild.
void request_rebuild(ambi_bin_state* h) {
    h->status.Set(INIT_STATUS_NEEDS_INIT);
}

template <typename T>
void store_and_rebuild(ambi_bin_state* h, T& field, T value) {
    // An unchanged value leaves the status alone, so a host that resends its settings does not
    // silence the frames.
    if (field == value) return;
    field = value;
    request_rebuild(h);
}

// The angles are kept in degrees as set, so that a getter returns exactly what was set and a host that sets
// the same angle again causes no recompute; the radians of the rotation carry the flip's sign.
void set_angle(ambi_bin_state* h, std::atomic<float>& angle, float degrees) {
    // A NaN or infinity would spread through the rotation matrix into the rotated decoders, so the
    // last finite angle stays.
    if (!std::isfinite(degrees)) return;
    angle.store(degrees);
    // Raised after the angle is stored: a frame lowers the flag before it reads the angles, so a
    // new angle is either read by that frame or marks the next one.
    h->rotationRecompute.store(1);
}

void set_flip(ambi_bin_state* h, std::atomic<int>& flip, int on) {
    // Reduced to 0 or 1, so that 2 after 1 counts as no change.
    const int f = on != 0;
    if (flip.exchange(f) == f) return;
    h->rotationRecompute.store(1);
}

}  // namespace

void ambi_bin_alloc(ambi_bin_state** h) {
    *h = new ambi_bin_state();
}

// Nulling the handle makes a second release do nothing; h itself must not be null.
void ambi_bin_release(ambi_bin_state** h) {
    if (!*h) return;
    (*h)->status.WaitUntilQuiet();
    delete *h;
    *h = nullptr;
}

void ambi_bin_set_sample_rate(ambi_bin_state* h, int rate) {
    if (rate != h->sampleRate) {
        // Stored before the band centres are updated below, since they are computed from it. The
        // HRIRs are resampled to this rate, hence the reload.
        h->sampleRate = rate;
        h->hrirReload = 1;
        request_rebuild(h);
    }
    ambi_bin_update_band_centres(h);
    h->rotationRecompute.store(1);
}

// The filterbank is first made by a rebuild, so before that there is nothing to clear.
void ambi_bin_reset_filterbank(ambi_bin_state* h) {
    if (h->filterbank) tfbank_clear(h->filterbank.get());
}

void ambi_bin_set_init_status(ambi_bin_state* h, int status) {
    h->status.Set(status);
}

// The weights are computed from the frequencies just written, so the order of the two calls
// matters.
void ambi_bin_update_band_centres(ambi_bin_state* h) {
    tfbank_band_centre_freqs(h->filterbank.get(), static_cast<float>(h->sampleRate), kBands, h->bandFreqs.data());
    ambi_bin_b_weighting(h->bWeights.data(), h->bandFreqs.data(), kBands);
}

void ambi_bin_b_weighting(float* out, const float* freqs, int n) {
    if (n == 0 || !out || !freqs) return;
    // omega^6 reaches 1e30 at 20 kHz: in single precision the numerator overflows, so the response is
    // formed in double precision.
    constexpr double k = 3.5834353e19, twoPi = 6.2831855;
    // Corner frequencies in rad/s. Being non-zero, they keep the denominator positive, so 0 Hz
    // gives 0 and not 0 / 0.
    const double w1 = twoPi * 20.598997, w2 = twoPi * 158.48932, w3 = twoPi * 12194.217;
    for (int i = 0; i < n; ++i) {
        const double w = twoPi * freqs[i], w_2 = w * w;
        const double a = w_2 + w1 * w1, c = w_2 + w3 * w3;
        // At 1 kHz the numerator and the denominator both come to about 2.2e42, which gives 1.
        out[i] = static_cast<float>(k * w_2 * w_2 * w_2 / (a * a * c * c * (w_2 + w2 * w2)));
    }
}

void ambi_bin_set_input_order(ambi_bin_state* h, int order) {
    const int o = std::clamp(order, 1, kMaxOrder);
    // The last order set holds, even when an earlier one is still waiting for its rebuild.
    if (o != h->orderRequested || o != h->orderInUse) {
        // With order 3 in use and 5 waiting, a call with 3 passes the first test and withdraws the
        // 5; a repeated 5 passes the second and asks again.
        h->orderRequested = o;
        request_rebuild(h);
    }
    h->format.follow_order(h->orderRequested == 1);
}

// Asks for a rebuild even when the method is unchanged. The value is stored unchecked, and the
// getter returns it as given.
void ambi_bin_set_dec_method(ambi_bin_state* h, int method) {
    h->method = method;
    request_rebuild(h);
}
void ambi_bin_set_max_re(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->maxRe, on);
}
void ambi_bin_set_diffuse_matching(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->diffuseMatching, on);
}
void ambi_bin_set_truncation_eq(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->truncationEq, on);
}
void ambi_bin_set_loudness_normalisation(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->loudnessNormalisation, on);
}

void ambi_bin_set_hrir_preprocessing(ambi_bin_state* h, int mode) {
    if (mode == h->preprocessing) return;
    h->preprocessing = mode;
    // Pre-processing overwrites the stored HRTFs in place, so another mode has to start from a
    // freshly loaded set.
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_set_use_builtin_hrirs(ambi_bin_state* h, int on) {
    if (h->useBuiltinHrirs != 0 || on == 0) return;
    h->useBuiltinHrirs = on;
    h->hrirReload = 1;
    request_rebuild(h);
}

// A null path is kept as an empty string with hasHrirPath false. The built-in flag reads 0 only
// until the next load sets it back to 1.
void ambi_bin_set_hrir_path(ambi_bin_state* h, const char* path) {
    h->hrirPath = path ? path : "";
    h->hasHrirPath = path != nullptr;
    h->useBuiltinHrirs = 0;
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_request_hrir_reload(ambi_bin_state* h) {
    h->hrirReload = 1;
    request_rebuild(h);
}

// No rebuild is needed: the next frame that runs finds that its fold no longer matches the format
// and folds the decoders again.
void ambi_bin_set_ch_order(ambi_bin_state* h, int code) {
    h->format.set_channel_order(code, h->orderRequested == 1);
}
void ambi_bin_set_norm(ambi_bin_state* h, int code) {
    h->format.set_normalisation(code, h->orderRequested == 1);
}

// The recompute flag needs no raising here: frames leave it untouched while rotation is off, so
// angles set meanwhile take effect once it is on.
void ambi_bin_set_enable_rotation(ambi_bin_state* h, int on) {
    h->rotationEnabled.store(on);
}
void ambi_bin_set_yaw(ambi_bin_state* h, float degrees) {
    set_angle(h, h->yaw, degrees);
}
void ambi_bin_set_pitch(ambi_bin_state* h, float degrees) {
    set_angle(h, h->pitch, degrees);
}
void ambi_bin_set_roll(ambi_bin_state* h, float degrees) {
    set_angle(h, h->roll, degrees);
}
void ambi_bin_set_flip_yaw(ambi_bin_state* h, int on) {
    set_flip(h, h->flipYaw, on);
}
void ambi_bin_set_flip_pitch(ambi_bin_state* h, int on) {
    set_flip(h, h->flipPitch, on);
}
void ambi_bin_set_flip_roll(ambi_bin_state* h, int on) {
    set_flip(h, h->flipRoll, on);
}
void ambi_bin_set_rpy_order(ambi_bin_state* h, int on) {
    h->rpyOrder.store(on);
    h->rotationRecompute.store(1);
}

int ambi_bin_get_frame_size() {
    return kFrameSamples;
}
int ambi_bin_get_init_status(const ambi_bin_state* h) {
    return h->status.Get();
}
float ambi_bin_get_progress_fraction(const ambi_bin_state* h) {
    return h->status.GetProgress();
}
void ambi_bin_get_progress_text(const ambi_bin_state* h, char* out) {
    h->status.CopyProgressText(out);
}
int ambi_bin_get_use_builtin_hrirs(const ambi_bin_state* h) {
    return h->useBuiltinHrirs;
}
int ambi_bin_get_input_order(const ambi_bin_state* h) {
    return h->orderRequested;
}
int ambi_bin_get_dec_method(const ambi_bin_state* h) {
    return h->method;
}
int ambi_bin_get_ch_order(const ambi_bin_state* h) {
    return h->format.channel_order();
}
int ambi_bin_get_norm(const ambi_bin_state* h) {
    return h->format.normalisation();
}
int ambi_bin_get_max_re(const ambi_bin_state* h) {
    return h->maxRe;
}
int ambi_bin_get_diffuse_matching(const ambi_bin_state* h) {
    return h->diffuseMatching;
}
int ambi_bin_get_truncation_eq(const ambi_bin_state* h) {
    return h->truncationEq;
}
int ambi_bin_get_loudness_normalisation(const ambi_bin_state* h) {
    return h->loudnessNormalisation;
}
int ambi_bin_get_hrir_preprocessing(const ambi_bin_state* h) {
    return h->preprocessing;
}
int ambi_bin_get_enable_rotation(const ambi_bin_state* h) {
    return h->rotationEnabled.load();
}
int ambi_bin_get_flip_yaw(const ambi_bin_state* h) {
    return h->flipYaw.load();
}
int ambi_bin_get_flip_pitch(const ambi_bin_state* h) {
    return h->flipPitch.load();
}
int ambi_bin_get_flip_roll(const ambi_bin_state* h) {
    return h->flipRoll.load();
}
int ambi_bin_get_rpy_order(const ambi_bin_state* h) {
    return h->rpyOrder.load();
}
// The flag decides, not the text: an empty path that was set comes back empty.
const char* ambi_bin_get_hrir_path(const ambi_bin_state* h) {
    return h->hasHrirPath ? h->hrirPath.c_str() : "no_file";
}
int ambi_bin_get_num_ears() {
    return kEars;
}
// Lags behind the order set: going from order 1 to 3, it stays 4 until the rebuild makes it 16.
int ambi_bin_get_num_sh(const ambi_bin_state* h) {
    return h->nSH;
}
float ambi_bin_get_yaw(const ambi_bin_state* h) {
    return h->yaw.load();
}
float ambi_bin_get_pitch(const ambi_bin_state* h) {
    return h->pitch.load();
}
float ambi_bin_get_roll(const ambi_bin_state* h) {
    return h->roll.load();
}
int ambi_bin_get_num_hrir_dirs(const ambi_bin_state* h) {
    return h->hrirCount;
}
// Zero before the first load; at 44.1 kHz, 256 taps become 235.2, rounded up to 236.
int ambi_bin_get_hrir_length(const ambi_bin_state* h) {
    return h->hrirLen;
}
int ambi_bin_get_hrir_fs(const ambi_bin_state* h) {
    return h->hrirFs;
}
int ambi_bin_get_sample_rate(const ambi_bin_state* h) {
    return h->sampleRate;
}
// Constant, so it can be read before any rebuild: 12 frames of 128 samples, or 32 ms at 48 kHz.
int ambi_bin_get_processing_delay() {
    return kDelaySamples;
}
