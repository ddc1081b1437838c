// SPDX-License-Identifier: Apache-2.0
// QtMessages: the console's message boxes as QMessageBox dialogs titled
// "IVR" over the main window.
//
// Threads: Show runs the box on the GUI thread; called from another thread
// it waits for the GUI thread to run it (the GUI thread must then not be
// waiting for the caller).
#pragma once

#include <QPointer>
#include <QWidget>

#include "messages.h"

namespace ivr::window {

class QtMessages : public MessageSink {
  public:
    // The boxes' parent: the main window once it exists (may be null).
    void SetParent(QWidget* parent) { parent_ = parent; }
    MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    // "ivrdesk: line" on standard error.
    void Detail(const std::string& line) override;

  private:
    MessageAnswer ShowHere(const std::string& text, MessageIcon icon, MessageButtons buttons);
    QPointer<QWidget> parent_; // GUI thread
};

} // namespace ivr::window
