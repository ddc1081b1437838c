// SPDX-License-Identifier: Apache-2.0
// Fakes for the operator tools: ports of given types with fake audio
// objects whose line states a test sets, and a trash that records its files.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_messages.h"
#include "fakes.h"
#include "file_trash.h"
#include "fxs_panel.h"
#include "port_directory.h"

namespace ivr::test {

// FakeAudio whose SaveToWaveFile also creates the file with a wave header's
// size, as the real recorder does.
class FileAudio : public FakeAudio {
  public:
    int SaveToWaveFile(const std::string& path) override {
        if (!FakeAudio::SaveToWaveFile(path))
            return 0;
        std::ofstream(path, std::ios::binary) << std::string(60, 'r');
        return 1;
    }
};

// Ports by letter: 'S' FXS, 'O' FXO, 'X' absent. Every line starts "Hangup".
class FakePorts : public tools::PortDirectory {
  public:
    explicit FakePorts(std::string letters)
        : letters_(std::move(letters)), status_(letters_.size(), "Hangup") {
        for (std::size_t i = 0; i < letters_.size(); ++i)
            audio_.push_back(std::make_unique<FileAudio>());
        inCall_.assign(letters_.size(), false);
    }
    int Ports() const override { return static_cast<int>(letters_.size()); }
    bool IsFxs(int c) const override { return letters_.at(static_cast<std::size_t>(c)) == 'S'; }
    std::string LineStatus(int c) const override { return status_.at(static_cast<std::size_t>(c)); }
    ChannelAudio* Audio(int c) const override { return audio_.at(static_cast<std::size_t>(c)).get(); }
    bool InCall(int c) const override { return inCall_.at(static_cast<std::size_t>(c)); }

    void SetStatus(int c, const std::string& s) { status_.at(static_cast<std::size_t>(c)) = s; }
    void SetInCall(int c, bool b) { inCall_.at(static_cast<std::size_t>(c)) = b; }
    FileAudio& A(int c) { return *audio_.at(static_cast<std::size_t>(c)); }

  private:
    std::string letters_;
    std::vector<std::string> status_;
    std::vector<bool> inCall_;
    std::vector<std::unique_ptr<FileAudio>> audio_;
};

// Moves files into its own folder, or refuses all when unavailable.
class FakeTrash : public tools::FileTrash {
  public:
    explicit FakeTrash(bool available = true) : available_(available) {}
    bool Available() const override { return available_; }
    bool MoveToTrash(const std::string& path) override {
        std::error_code error;
        if (!std::filesystem::remove(path, error))
            return false;
        moved_.push_back(path);
        return true;
    }
    const std::vector<std::string>& Moved() const { return moved_; }

  private:
    bool available_;
    std::vector<std::string> moved_;
};

// The texts of the message boxes shown so far.
inline std::vector<std::string> Texts(const FakeMessages& messages) {
    std::vector<std::string> texts;
    for (const auto& m : messages.All())
        texts.push_back(m.text);
    return texts;
}

// Lifts the set of channel `c` and lets the panel see it.
inline void Lift(FakePorts& ports, tools::FxsPanel& panel, int c) {
    ports.SetStatus(c, "Offhook");
    panel.Tick();
}

} // namespace ivr::test
