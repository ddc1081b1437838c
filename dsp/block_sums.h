// SPDX-License-Identifier: Apache-2.0
// Sums over the short blocks of the echo canceller (a frame at most), in
// four partial sums side by side: independent chains of additions instead of
// one, which bound the speed of a plain loop. Plain functions; any thread.
#pragma once

namespace lc::dsp {

// a[0] b[0] + ... + a[n-1] b[n-1].
inline float BlockDot(const float* a, const float* b, int n) {
    float part[4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j)
            part[j] += a[i + j] * b[i + j];
    for (; i < n; ++i)
        part[0] += a[i] * b[i];
    return (part[0] + part[1]) + (part[2] + part[3]);
}

inline float BlockEnergy(const float* x, int n) {
    return BlockDot(x, x, n);
}

} // namespace lc::dsp
