// SPDX-License-Identifier: Apache-2.0
// Cadence matcher of the call-progress tone unit: follows the on/off
// segments of the received audio against one tone's cadence and counts how
// many segments in a row fit it. Owned by one CallProgressToneUnit, tick
// thread only; fixed size, no allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tone_zones.h"

namespace lc::dsp {

class CadenceMatcher {
  public:
    // Analysis steps of 10 ms; a segment fits an element when its length is
    // within kTolerancePercent of it, or kMinToleranceSteps, whichever is more.
    static constexpr int kTolerancePercent = 12;
    static constexpr int kMinToleranceSteps = 4;

    void init(const ToneDef& tone) {
        elements_ = tone.steps;
        for (int i = 0; i < elements_; ++i)
            steps_[i] = tone.cadenceMs[i] / 10;
        reset();
    }

    void reset() { run_.fill(0); }

    // Elements of the cadence; 0 for a continuous tone.
    int elements() const { return elements_; }

    // A segment ended: on (tone present and of this tone's frequencies when
    // toneFits) or off, lasting steps analysis steps.
    void closeSegment(bool on, bool toneFits, int steps) {
        if (elements_ == 0)
            return;
        std::array<int, 6> next{};
        for (int a = 0; a < elements_; ++a)
            next[a] = fits(a, on, toneFits, steps, false) ? run_[(a + elements_ - 1) % elements_] + 1 : 0;
        run_ = next;
    }

    // Segments in a row that fit, counting a running off segment once it is
    // long enough for the element it would be (a tone segment must end
    // first: a longer one would be another tone).
    int count(bool on, bool toneFits, int steps) const {
        int best = 0;
        for (int a = 0; a < elements_; ++a) {
            best = std::max(best, run_[a]);
            if (!on && fits(a, on, toneFits, steps, true))
                best = std::max(best, run_[(a + elements_ - 1) % elements_] + 1);
        }
        return best;
    }

    // Longest run of closed segments that fit.
    int closedCount() const { return *std::max_element(run_.begin(), run_.begin() + std::max(elements_, 1)); }

  private:
    bool fits(int a, bool on, bool toneFits, int steps, bool running) const {
        const bool elementOn = (a % 2) == 0;
        if (on != elementOn || (on && !toneFits))
            return false;
        // The 20 ms analysis window shortens on segments and lengthens off
        // segments by about one step.
        const int measured = on ? steps + 1 : steps - 1;
        const int nominal = steps_[a];
        const int tol = std::max(kMinToleranceSteps, nominal * kTolerancePercent / 100);
        if (running)
            return measured >= nominal - tol && measured <= nominal + tol;
        return std::abs(measured - nominal) <= tol;
    }

    int elements_ = 0;
    std::array<int, 6> steps_{}; // 10 ms steps per element
    std::array<int, 6> run_{};   // run length ending with element a
};

} // namespace lc::dsp
