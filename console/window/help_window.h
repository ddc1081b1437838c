// SPDX-License-Identifier: Apache-2.0
// The help window: the help page built into the program's resources
// (":/help/Help.html"), shown in a browser of its own; nothing is written to
// disk and no outside program is needed. GUI thread.
#pragma once

#include <QDialog>
#include <QTextBrowser>

namespace ivr::window {

class HelpWindow : public QDialog {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);
    QTextBrowser& Browser() { return *browser_; }

  private:
    QTextBrowser* browser_; // child of the window
};

} // namespace ivr::window
