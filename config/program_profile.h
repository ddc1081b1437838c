// SPDX-License-Identifier: Apache-2.0
// The program profile: $XDG_CONFIG_HOME/ivrdesk/ivrdesk.ini (default
// ~/.config/ivrdesk/ivrdesk.ini), sections "Default", "FXS_TEL" and "Window"
// (the operator window's place and size).
// Threads: read at start-up and by the dialogs on the window thread.
#pragma once

#include <optional>
#include <string>

namespace ivr {

// The operator window's frame on the desktop, in device-independent pixels.
struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class ProgramProfile {
  public:
    explicit ProgramProfile(std::string path) : path_(std::move(path)) {}
    // The standard place from the environment.
    static std::string DefaultPath();

    const std::string& Path() const { return path_; }
    // "Default"/"Country", default 60: the engine's country index.
    int Country() const;
    // "FXS_TEL"/"Fxs%d" with the 1-based port number; empty when missing.
    std::string Extension(int port) const;
    // Creates the profile's folder when needed.
    bool SetExtension(int port, const std::string& number) const;
    // "Window"/"Left", "Top", "Width", "Height"; nullopt unless all four are
    // there and the size is positive.
    std::optional<WindowPlace> Window() const;
    bool SetWindow(const WindowPlace& place) const;

  private:
    std::string path_;
};

} // namespace ivr
