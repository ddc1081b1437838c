// SPDX-License-Identifier: Apache-2.0
// Two filters of three biquads each, a section per vector lane (lane 3
// unused). Section s > 0 lags section s - 1 by two samples and takes its
// outputs; section 0 takes the new samples. Samples are taken two at a time
// where they come in pairs: the state of each section then jumps two
// samples at once (state-space form, z' = A z + B x, squared), which halves
// the chain of dependent operations per sample that bounds the speed.
#include "dtmf_band_split.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "target_clones.h"

// The 8-float vectors of runAcross never cross a call boundary, so the ABI
// note GCC gives for them on baseline targets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lc::dsp {
namespace {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

// One section {b0, b1, b2, a1, a2} (a0 = 1), from the filter designs.
struct Biquad {
    double b0, b1, b2, a1, a2;
};
// [0] the high-pass, [1] the low-pass; three sections each.
constexpr Biquad kDesigns[2][3] = {
    {{0.495459060, -0.970405282, 0.495459060, -0.975174742, 0.350692230},
     {1.0, -1.808939135, 1.0, -1.550688818, 0.846154924},
     {1.0, -1.751517847, 1.0, -1.697208584, 0.974767288}},
    {{0.0353936474, -0.0254756735, 0.0353936474, -1.5230281, 0.618828645},
     {1.0, -1.64251297, 1.0, -1.67023635, 0.870639963},
     {1.0, -1.72326585, 1.0, -1.73463913, 0.976329371}},
};

// Per lane, with the state (z1, z2) of the transposed direct form II:
//   one sample:  y = z1 + b0 x;  z1' = -a1 z1 + z2 + c1 x;  z2' = -a2 z1 + c2 x
//   two samples: y0 = z1 + b0 x0;  y1 = -a1 z1 + z2 + c1 x0 + b0 x1;
//                z'' = A^2 z + A c x0 + c x1
// with c1 = b1 - a1 b0, c2 = b2 - a2 b0 and A = [[-a1, 1], [-a2, 0]].
template <class T> struct StepsOf {
    T b0, na1, na2, c1, c2; // one sample
    T q11, q12, q21, q22;   // A^2
    T p10, p11, p20, p21;   // z1'' and z2'' from x0 and x1
};
using Lane4 = std::array<float, 4>;
using Steps = StepsOf<Lanes>;

constexpr StepsOf<Lane4> MakeSteps(const Biquad (&f)[3]) {
    StepsOf<Lane4> s{};
    for (int k = 0; k < 3; ++k) {
        const Biquad& q = f[k];
        const double c1 = q.b1 - q.a1 * q.b0;
        const double c2 = q.b2 - q.a2 * q.b0;
        s.b0[k] = static_cast<float>(q.b0);
        s.na1[k] = static_cast<float>(-q.a1);
        s.na2[k] = static_cast<float>(-q.a2);
        s.c1[k] = static_cast<float>(c1);
        s.c2[k] = static_cast<float>(c2);
        s.q11[k] = static_cast<float>(q.a1 * q.a1 - q.a2);
        s.q12[k] = static_cast<float>(-q.a1);
        s.q21[k] = static_cast<float>(q.a1 * q.a2);
        s.q22[k] = static_cast<float>(-q.a2);
        s.p10[k] = static_cast<float>(-q.a1 * c1 + c2);
        s.p11[k] = static_cast<float>(c1);
        s.p20[k] = static_cast<float>(-q.a2 * c1);
        s.p21[k] = static_cast<float>(c2);
    }
    return s;
}
constexpr StepsOf<Lane4> kStepTables[2] = {MakeSteps(kDesigns[0]), MakeSteps(kDesigns[1])};

Lanes AsLanes(const Lane4& v) {
    return Lanes{v[0], v[1], v[2], v[3]};
}

Steps LoadSteps(const StepsOf<Lane4>& t) {
    return {AsLanes(t.b0),  AsLanes(t.na1), AsLanes(t.na2), AsLanes(t.c1),  AsLanes(t.c2),
            AsLanes(t.q11), AsLanes(t.q12), AsLanes(t.q21), AsLanes(t.q22), AsLanes(t.p10),
            AsLanes(t.p11), AsLanes(t.p20), AsLanes(t.p21)};
}

// Lane 0: the new sample (index 4 picks lane 0 of the second operand);
// lane s > 0: lane s - 1 of the first. One shuffle, spelt for each compiler
// (clang builds the fuzz targets).
#if defined(__clang__)
[[gnu::always_inline]] inline Lanes Shift(Lanes older, Lanes in) {
    return __builtin_shufflevector(older, in, 4, 0, 1, 2);
}
#else
constexpr LaneMask kShift = {4, 0, 1, 2};
[[gnu::always_inline]] inline Lanes Shift(Lanes older, Lanes in) {
    return __builtin_shuffle(older, in, kShift);
}
#endif

} // namespace

void DtmfBandSplit::reset() {
    for (Filter& f : filters_)
        f = Filter{};
}

// Built for AVX2/FMA as well: fused multiply-adds shorten the chain.
LC_TARGET_CLONES void DtmfBandSplit::run(float* x, float* low, std::size_t n) {
    // Local copies: x and low might alias the members, which would keep
    // the state in memory through the loop.
    Filter hf = filters_[0];
    Filter lf = filters_[1];
    const Steps h = LoadSteps(kStepTables[0]);
    const Steps l = LoadSteps(kStepTables[1]);
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Lanes s0 = {x[k], 0.0f, 0.0f, 0.0f};
        const Lanes s1 = {x[k + 1], 0.0f, 0.0f, 0.0f};
        // Inputs: the two outputs of the section before, oldest first.
        const Lanes h0 = Shift(hf.older, s0);
        const Lanes h1 = Shift(hf.newer, s1);
        const Lanes l0 = Shift(lf.older, s0);
        const Lanes l1 = Shift(lf.newer, s1);
        hf.older = hf.z1 + h.b0 * h0;
        lf.older = lf.z1 + l.b0 * l0;
        hf.newer = (hf.z2 + h.c1 * h0 + h.b0 * h1) + h.na1 * hf.z1;
        lf.newer = (lf.z2 + l.c1 * l0 + l.b0 * l1) + l.na1 * lf.z1;
        const Lanes hz1 = (h.p10 * h0 + h.p11 * h1 + h.q11 * hf.z1) + h.q12 * hf.z2;
        const Lanes lz1 = (l.p10 * l0 + l.p11 * l1 + l.q11 * lf.z1) + l.q12 * lf.z2;
        hf.z2 = (h.p20 * h0 + h.p21 * h1 + h.q21 * hf.z1) + h.q22 * hf.z2;
        lf.z2 = (l.p20 * l0 + l.p21 * l1 + l.q21 * lf.z1) + l.q22 * lf.z2;
        hf.z1 = hz1;
        lf.z1 = lz1;
        x[k] = hf.older[2];
        x[k + 1] = hf.newer[2];
        low[k] = lf.older[2];
        low[k + 1] = lf.newer[2];
    }
    for (; k < n; ++k) {
        // One sample: each section takes the older of the two outputs kept
        // of the section before, which keeps the lag at two samples.
        const Lanes s0 = {x[k], 0.0f, 0.0f, 0.0f};
        const Lanes h0 = Shift(hf.older, s0);
        const Lanes l0 = Shift(lf.older, s0);
        const Lanes hy = hf.z1 + h.b0 * h0;
        const Lanes ly = lf.z1 + l.b0 * l0;
        const Lanes hz1 = (hf.z2 + h.c1 * h0) + h.na1 * hf.z1;
        const Lanes lz1 = (lf.z2 + l.c1 * l0) + l.na1 * lf.z1;
        hf.z2 = h.c2 * h0 + h.na2 * hf.z1;
        lf.z2 = l.c2 * l0 + l.na2 * lf.z1;
        hf.z1 = hz1;
        lf.z1 = lz1;
        hf.older = hf.newer;
        lf.older = lf.newer;
        hf.newer = hy;
        lf.newer = ly;
        x[k] = hy[2];
        low[k] = ly[2];
    }
    filters_[0] = hf;
    filters_[1] = lf;
}

// Across signals: lane i of every vector is signal i, and each section has
// its own vectors, advanced by the very operations run() applies to that
// section's lane, in the same order, so the results are the same bit for bit.
namespace {

using Across = float __attribute__((vector_size(4 * DtmfBandSplit::kLanes)));
constexpr int kSections = 3;

struct SectionAcross {
    Across older, newer, z1, z2;
};

// One filter over n samples of every lane, in[k] to out[k]; the sections'
// state in sec. Unrolled over the sections, so the state stays in registers.
using LaneRow = DtmfBandSplit::LaneRow;

[[gnu::always_inline]] inline Across LoadRow(const LaneRow& row) {
    Across v;
    std::memcpy(&v, row.lane, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void StoreRow(LaneRow& row, Across v) {
    std::memcpy(row.lane, &v, sizeof v);
}

[[gnu::always_inline]] inline void FilterAcross(const StepsOf<Lane4>& t, SectionAcross (&sec)[kSections],
                                                const LaneRow* in, LaneRow* out, std::size_t n) {
    struct Coeffs {
        Across b0, na1, na2, c1, c2, q11, q12, q21, q22, p10, p11, p20, p21;
    };
    Coeffs co[kSections];
#pragma GCC unroll 3
    for (int s = 0; s < kSections; ++s)
        co[s] = {t.b0[s] + Across{},  t.na1[s] + Across{}, t.na2[s] + Across{}, t.c1[s] + Across{},
                 t.c2[s] + Across{},  t.q11[s] + Across{}, t.q12[s] + Across{}, t.q21[s] + Across{},
                 t.q22[s] + Across{}, t.p10[s] + Across{}, t.p11[s] + Across{}, t.p20[s] + Across{},
                 t.p21[s] + Across{}};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        // Each section takes the outputs its predecessor had before this step.
        Across h0 = LoadRow(in[k]), h1 = LoadRow(in[k + 1]);
#pragma GCC unroll 3
        for (int s = 0; s < kSections; ++s) {
            SectionAcross& q = sec[s];
            const Coeffs& c = co[s];
            const Across nextH0 = q.older, nextH1 = q.newer;
            q.older = q.z1 + c.b0 * h0;
            q.newer = (q.z2 + c.c1 * h0 + c.b0 * h1) + c.na1 * q.z1;
            const Across z1 = (c.p10 * h0 + c.p11 * h1 + c.q11 * q.z1) + c.q12 * q.z2;
            q.z2 = (c.p20 * h0 + c.p21 * h1 + c.q21 * q.z1) + c.q22 * q.z2;
            q.z1 = z1;
            h0 = nextH0;
            h1 = nextH1;
        }
        StoreRow(out[k], sec[kSections - 1].older);
        StoreRow(out[k + 1], sec[kSections - 1].newer);
    }
    for (; k < n; ++k) {
        Across h0 = LoadRow(in[k]);
#pragma GCC unroll 3
        for (int s = 0; s < kSections; ++s) {
            SectionAcross& q = sec[s];
            const Coeffs& c = co[s];
            const Across nextH0 = q.older;
            const Across y = q.z1 + c.b0 * h0;
            const Across z1 = (q.z2 + c.c1 * h0) + c.na1 * q.z1;
            q.z2 = c.c2 * h0 + c.na2 * q.z1;
            q.z1 = z1;
            q.older = q.newer;
            q.newer = y;
            h0 = nextH0;
        }
        StoreRow(out[k], sec[kSections - 1].newer);
    }
}

} // namespace

LC_TARGET_CLONES void DtmfBandSplit::runAcross(DtmfBandSplit* const* splits, std::size_t count,
                                               const LaneRow* x, LaneRow* high, LaneRow* low, std::size_t n) {
    count = std::min(count, kLanes);
    for (int f = 0; f < 2; ++f) {
        SectionAcross sec[kSections] = {};
        for (int s = 0; s < kSections; ++s)
            for (std::size_t i = 0; i < count; ++i) {
                const Filter& st = splits[i]->filters_[f];
                sec[s].older[i] = st.older[s];
                sec[s].newer[i] = st.newer[s];
                sec[s].z1[i] = st.z1[s];
                sec[s].z2[i] = st.z2[s];
            }
        FilterAcross(kStepTables[f], sec, x, f == 0 ? high : low, n);
        for (int s = 0; s < kSections; ++s)
            for (std::size_t i = 0; i < count; ++i) {
                Filter& st = splits[i]->filters_[f];
                st.older[s] = sec[s].older[i];
                st.newer[s] = sec[s].newer[i];
                st.z1[s] = sec[s].z1[i];
                st.z2[s] = sec[s].z2[i];
            }
    }
}

} // namespace lc::dsp
