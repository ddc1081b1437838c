// Two filters of three biquads each, a section per vector lane (lane 3
// unused). Section s > 0 takes the previous step's output of section s - 1;
// section 0 takes the new sample.
#include "dtmf_band_split.h"

namespace lc::dsp {
namespace {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

// Sections {b0, b1, b2, a1, a2} (a0 = 1) from the filter designs, lane per
// section; [0] the high-pass, [1] the low-pass.
struct Coeffs {
    Lanes b0, b1, b2, a1, a2;
};
constexpr Coeffs kFilters[2] = {
    {{0.495459060f, 1.0f, 1.0f, 0.0f},
     {-0.970405282f, -1.808939135f, -1.751517847f, 0.0f},
     {0.495459060f, 1.0f, 1.0f, 0.0f},
     {-0.975174742f, -1.550688818f, -1.697208584f, 0.0f},
     {0.350692230f, 0.846154924f, 0.974767288f, 0.0f}},
    {{0.0353936474f, 1.0f, 1.0f, 0.0f},
     {-0.0254756735f, -1.64251297f, -1.72326585f, 0.0f},
     {0.0353936474f, 1.0f, 1.0f, 0.0f},
     {-1.5230281f, -1.67023635f, -1.73463913f, 0.0f},
     {0.618828645f, 0.870639963f, 0.976329371f, 0.0f}},
};

} // namespace

void DtmfBandSplit::reset() {
    for (int f = 0; f < 2; ++f)
        out_[f] = z1_[f] = z2_[f] = Lanes{};
}

void DtmfBandSplit::run(float* x, float* low, std::size_t n) {
    const Coeffs& h = kFilters[0];
    const Coeffs& l = kFilters[1];
    // Lane 0 of the input: the new sample (index 4 picks lane 0 of the
    // second operand); lane s > 0: the output of lane s - 1.
    constexpr LaneMask kShift = {4, 0, 1, 2};
    Lanes hOut = out_[0], hZ1 = z1_[0], hZ2 = z2_[0];
    Lanes lOut = out_[1], lZ1 = z1_[1], lZ2 = z2_[1];
    for (std::size_t k = 0; k < n; ++k) {
        const Lanes sample = {x[k], 0.0f, 0.0f, 0.0f};
        const Lanes hIn = __builtin_shuffle(hOut, sample, kShift);
        const Lanes lIn = __builtin_shuffle(lOut, sample, kShift);
        hOut = h.b0 * hIn + hZ1;
        lOut = l.b0 * lIn + lZ1;
        // The terms without this step's output first: a shorter chain
        // from one output to the next.
        hZ1 = (h.b1 * hIn + hZ2) - h.a1 * hOut;
        lZ1 = (l.b1 * lIn + lZ2) - l.a1 * lOut;
        hZ2 = h.b2 * hIn - h.a2 * hOut;
        lZ2 = l.b2 * lIn - l.a2 * lOut;
        x[k] = hOut[2];
        low[k] = lOut[2];
    }
    out_[0] = hOut;
    z1_[0] = hZ1;
    z2_[0] = hZ2;
    out_[1] = lOut;
    z1_[1] = lZ1;
    z2_[1] = lZ2;
}

} // namespace lc::dsp
