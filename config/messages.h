// Message boxes behind one small interface: the window shows them, the
// headless host writes them as log lines, tests record and answer them.
#pragma once

#include <string>

namespace ivr {

// Plain: a box without an icon.
enum class MessageIcon { Information, Warning, Question, Error, Plain };
enum class MessageButtons { Ok, OkCancel, YesNo };
// For YesNo, Ok stands for Yes and Cancel for No.
enum class MessageAnswer { Ok, Cancel };

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Shows `text` and returns the button chosen. Called from the window
    // thread (configuration) and from the start-up steps; implementations that
    // show nothing answer Ok for MessageButtons::Ok and Cancel otherwise.
    virtual MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
};

} // namespace ivr
