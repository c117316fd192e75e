#pragma once

/// Linear-phase low-pass prototype of the filterbank: 10240 taps, symmetric about its peak of 1.0 at index
/// 5120 (t[i] = t[10240 - i]), t[0] about 0. In band spacings of the bank it serves, its response is -3 dB
/// at 0.5, where neighbouring bands cross at half power, and below -84 dB from 1.5 on.
extern const float tfbank_prototype[10240];

/// Low-delay prototype: asymmetric, 10240 taps, peak 1.0 at index 2784; about -2 dB at 0.5 band spacings
/// and -60 dB or lower from 1.5 on.
extern const float tfbank_prototype_low_delay[10240];
