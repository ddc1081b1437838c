// SPDX-License-Identifier: Apache-2.0
// Message boxes behind one small interface: the window shows them, the
// headless host writes them as log lines, tests record and answer them.
#pragma once

#include <string>

namespace ivr {

// Plain: a box without an icon.
enum class MessageIcon { Information, Warning, Question, Error, Plain };
// YesNoDefaultNo: Yes and No with No as the default button (Enter answers No).
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };
// For YesNo and YesNoDefaultNo, Ok stands for Yes and Cancel for No.
enum class MessageAnswer { Ok, Cancel };

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Shows `text` and returns the button chosen. Called from the window
    // thread (configuration) and from the start-up steps; implementations that
    // show nothing answer Ok for MessageButtons::Ok and Cancel otherwise.
    virtual MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
    // One log line beside a message box (or in place of one the call path
    // cannot show): the file, section or key, the reason and what to do.
    // Never a box. Any thread.
    virtual void Detail(const std::string& line) = 0;
};

} // namespace ivr
