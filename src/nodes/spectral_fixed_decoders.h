#pragma once

// Hand-tuned decoding matrices of the spectral decoder node for small layouts, and the gains with which it
// folds virtual loudspeakers into real outputs. Rows are loudspeakers in module order, columns ACN channels.

#include <array>
#include <span>

inline constexpr std::array<float, 2 * 4> fixed_decoder_2ls_o1 = {
    0.84852815f, 0.34641016f,  0, 0.2f,  //
    0.84852815f, -0.34641016f, 0, 0.2f,
};

inline constexpr std::array<float, 5 * 4> fixed_decoder_5ls_o1 = {
    0.365f, 0.34f,   0, 0.435f,   //
    0.365f, -0.34f,  0, 0.435f,   //
    0,      0,       0, 0.085f,   //
    0.555f, 0.405f,  0, -0.285f,  //
    0.555f, -0.405f, 0, -0.285f,
};

inline constexpr std::array<float, 5 * 4> fixed_decoder_5ls_o1_lf = {
    0.14333f, 0.22065f,  0, 0.24085f,   //
    0.14333f, -0.22065f, 0, 0.24085f,   //
    0.10238f, 0,         0, 0.31154f,   //
    0.51259f, 0.41468f,  0, -0.39662f,  //
    0.51259f, -0.41468f, 0, -0.39662f,
};

inline constexpr std::array<float, 5 * 4> fixed_decoder_5ls_o1_hf = {
    0.172f,   0.26478f,  0, 0.28901f,   //
    0.172f,   -0.26478f, 0, 0.28901f,   //
    0.07166f, 0,         0, 0.21808f,   //
    0.31268f, 0.25296f,  0, -0.24194f,  //
    0.31268f, -0.25296f, 0, -0.24194f,
};

inline constexpr std::array<float, 5 * 9> fixed_decoder_5ls_o2 = {
    0.13314f, 0.30183f,  0, 0.34818f,  0.13035f,  0, -0.14885f, 0, 0,         //
    0.13314f, -0.30183f, 0, 0.34818f,  -0.13035f, 0, -0.14885f, 0, 0,         //
    0.06822f, 0,         0, 0.29538f,  0,         0, -0.07627f, 0, 0.17292f,  //
    0.22662f, 0.42126f,  0, -0.35404f, 0,         0, -0.25336f, 0, -0.037f,   //
    0.22662f, -0.42126f, 0, -0.35404f, 0,         0, -0.25336f, 0, -0.037f,
};

/// Columns 5, 6, 7 and 10 to 14 are zero.
extern const std::array<float, 5 * 16> fixed_decoder_5ls_o3;

/// One fold-down entry: gain x module output `source` is added into real output `target`; an entry with
/// source == target scales that output.
struct FoldEntry {
    int target;
    int source;
    float gain;
};

/// The fixed fold-down map of a layout code at an order (1..7); empty for a code without one.
std::span<const FoldEntry> fixed_fold_down(int code, int order);
