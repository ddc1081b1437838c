// SPDX-License-Identifier: Apache-2.0
// flash_window.h: tells a flash from a hang-up on a connected line. An
// on-hook that ends (off-hook again) within the country's flash maximum is a
// flash; one that lasts longer is a hang-up, known as soon as it passes the
// maximum. Stepped once per 10 ms frame.
#ifndef SIP_FLASH_WINDOW_H
#define SIP_FLASH_WINDOW_H

namespace sipcard {

class FlashWindow {
  public:
    enum class Result { None, Flash, HangUp };

    explicit FlashWindow(int max_ms) : max_frames_(max_ms / 10) {}

    bool open() const { return frames_ >= 0; }
    // The port went on-hook.
    void on_hook() { frames_ = 0; }
    // The port went off-hook again: a flash when the window was open.
    Result off_hook() {
        const bool flash = open();
        frames_ = -1;
        return flash ? Result::Flash : Result::None;
    }
    // One frame passed: HangUp once the on-hook lasted longer than the maximum.
    Result tick() {
        if (!open() || ++frames_ <= max_frames_)
            return Result::None;
        frames_ = -1;
        return Result::HangUp;
    }
    void cancel() { frames_ = -1; }

  private:
    int max_frames_;
    int frames_ = -1; // frames on-hook; -1 closed
};

} // namespace sipcard

#endif
