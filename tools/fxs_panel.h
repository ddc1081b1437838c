// SPDX-License-Identifier: Apache-2.0
// The FXS part both operator dialogs share: the list of FXS ports with their
// line states, the 10 ms timer step that follows the main window's table and
// stops a port whose set hung up, the port checks of the buttons, the
// per-port pause positions, and the ports a dialog used (stopped and closed
// when it closes).
//
// Threads: window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messages.h"
#include "port_directory.h"

namespace ivr::tools {

struct FxsRow {
    int channel;        // 0-based; shown 1-based under "NO."
    std::string status; // "Status": the line-state text last seen
};

class FxsPanel {
  public:
    // One row per port whose type is "FXS", in port order, status "Hangup".
    // `ports` and `messages` outlive the panel.
    FxsPanel(PortDirectory& ports, MessageSink& messages);
    FxsPanel(const FxsPanel&) = delete;
    FxsPanel& operator=(const FxsPanel&) = delete;

    const std::vector<FxsRow>& Rows() const { return rows_; }

    // One timer period: a port that shows "Hangup" (or "UnReady": its card is
    // lost) gets Stop; a changed status text is written to its row. Returns
    // the rows whose text changed.
    std::vector<int> Tick();

    // The channel of FXS row `row` (-1: none selected) when it is selected and
    // "Offhook"; otherwise shows "Please offhook a fxs first!" (nothing
    // selected) or `notOffhook` and gives nothing.
    std::optional<int> CheckedPort(int row, const char* notOffhook);
    // As CheckedPort, and the port must not carry a caller's bridged call
    // (its audio would be mixed with what the dialog plays or records).
    std::optional<int> FreePort(int row, const char* notOffhook);

    // Pause and Stop of both dialogs: the port checks ("Please choose the
    // right channel!" when not "Offhook"), then Pause keeps the position for
    // the port and Stop clears every pause position; both close the source.
    void Pause(int row);
    void Stop(int row);
    // Loads the wave file on a checked channel, plays it from the channel's
    // pause position; a file that cannot be loaded is told and plays nothing.
    bool StartPlay(int channel, const std::string& path);

    ChannelAudio* Audio(int channel) const { return ports_.Audio(channel); }
    // Records that the dialog started audio on the channel.
    void MarkUsed(int channel) { used_.insert(channel); }
    const std::set<int>& Used() const { return used_; }
    // Stop and Close on every channel the dialog used (the dialog closes).
    void StopUsed();

    // The pause positions in 8 kHz samples, by channel.
    uint32_t PausePos(int channel) const { return pausePos_.at(static_cast<std::size_t>(channel)); }
    void SetPausePos(int channel, uint32_t pos) { pausePos_.at(static_cast<std::size_t>(channel)) = pos; }
    void ClearPausePos() { pausePos_.fill(0); }

    MessageSink& Messages() { return messages_; }
    void Tell(const char* text, MessageIcon icon = MessageIcon::Information);

  private:
    PortDirectory& ports_;
    MessageSink& messages_;
    std::vector<FxsRow> rows_;
    std::set<int> used_;
    std::array<uint32_t, 256> pausePos_{};
};

} // namespace ivr::tools
