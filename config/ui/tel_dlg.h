// SPDX-License-Identifier: Apache-2.0
// CTelDlg: the extension number of one FXS port ("FXS_TEL"/"Fxs%d" of the
// program profile). OK writes the typed number and closes; Cancel closes.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>

#include <memory>

#include "messages.h"
#include "program_profile.h"

namespace Ui {
class CTelDlg;
}

namespace ivr::ui {

class CTelDlg : public QDialog {
    Q_OBJECT

  public:
    // `port` is the 1-based port number; `profile` and `messages` outlive the dialog.
    CTelDlg(const ProgramProfile& profile, int port, MessageSink& messages, QWidget* parent = nullptr);
    ~CTelDlg() override;

    Ui::CTelDlg& Form() { return *ui_; }

  private:
    void OnOk();

    std::unique_ptr<Ui::CTelDlg> ui_;
    const ProgramProfile& profile_;
    int port_;
    MessageSink& messages_;
};

} // namespace ivr::ui
