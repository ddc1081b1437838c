// Neutral line units: the tone unit never classifies and plays silence, the
// hang-up detector never fires and the echo canceller passes audio through.
#include <algorithm>

#include "call_progress.h"
#include "echo_canceller.h"
#include "hangup_detector.h"

namespace lc::dsp {

CallProgressToneUnit::CallProgressToneUnit(std::string_view) {}
void CallProgressToneUnit::reset() {}
int CallProgressToneUnit::classify(std::span<const int16_t>) { return 6; }
void CallProgressToneUnit::generate(int, std::span<int16_t> out) { std::fill(out.begin(), out.end(), 0); }

HangupDetector::HangupDetector(int setting, unsigned flags) : setting_(setting), flags_(flags) {}
void HangupDetector::reset() {}
bool HangupDetector::process(std::span<const int16_t>) { return false; }

EchoCanceller::EchoCanceller() = default;
void EchoCanceller::reset() {}
void EchoCanceller::process(std::span<int16_t>, std::span<const int16_t>) {}

} // namespace lc::dsp
