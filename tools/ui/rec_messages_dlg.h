// SPDX-License-Identifier: Apache-2.0
// CRecMessagesDlg: the "Recording Messages" dialog. It shows a
// RecMessagesModel (the message list, the FXS list, the folder) and hands
// its buttons to it; it holds no logic of its own.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>

#include <memory>

#include "fxs_list_view.h"
#include "rec_messages.h"
#include "text_table_model.h"
#include "tool_desktop.h"

namespace Ui {
class CRecMessagesDlg;
}

namespace ivr::tools {

class CRecMessagesDlg : public QDialog {
    Q_OBJECT

  public:
    // `model` outlives the dialog.
    CRecMessagesDlg(RecMessagesModel& model, ToolDesktop desktop, QWidget* parent = nullptr);
    ~CRecMessagesDlg() override;

    // For tests: the widgets and the FXS list.
    Ui::CRecMessagesDlg& Form() { return *ui_; }
    FxsListView& FxsList() { return *fxsList_; }
    TextTableModel& MessageList() { return messageList_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    int SelectedMessage() const;
    void OnPlay();
    void OnDelete();
    void OnBrowse();
    void OnChoosePath();
    void ShowFolder();

    std::unique_ptr<Ui::CRecMessagesDlg> ui_;
    RecMessagesModel& model_;
    ToolDesktop desktop_;
    TextTableModel messageList_;
    std::unique_ptr<FxsListView> fxsList_;
};

} // namespace ivr::tools
