// SPDX-License-Identifier: Apache-2.0
// CResultSoundDlg ("ResultSound"): the three quiz result prompts. Each "..."
// writes the chosen wave file at once to "Result_Good", "Result_Normal" or
// "Result_Failure" of Config.ini; Cancel closes.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <memory>
#include <string>

#include "config_file.h"
#include "file_chooser.h"
#include "messages.h"

namespace Ui {
class CResultSoundDlg;
}

namespace ivr::ui {

class CResultSoundDlg : public QDialog {
    Q_OBJECT

  public:
    // `config` and `messages` outlive the dialog.
    CResultSoundDlg(const ConfigFile& config, MessageSink& messages, FileChooser chooser,
                    QWidget* parent = nullptr);
    ~CResultSoundDlg() override;

    Ui::CResultSoundDlg& Form() { return *ui_; }

  private:
    void Choose(QLineEdit* field, const std::string& key);

    std::unique_ptr<Ui::CResultSoundDlg> ui_;
    const ConfigFile& config_;
    MessageSink& messages_;
    FileChooser chooser_;
};

} // namespace ivr::ui
