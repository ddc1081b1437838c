// SPDX-License-Identifier: Apache-2.0
// CRecordOperationDlg: the "Record Operation" dialog. It shows a
// RecordOperationModel (the FXS list, the record name, the file to play, the
// records folder) and hands its buttons to it; it holds no logic of its own.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>

#include <memory>

#include "fxs_list_view.h"
#include "record_operation.h"
#include "tool_desktop.h"

namespace Ui {
class CRecordOperationDlg;
}

namespace ivr::tools {

class CRecordOperationDlg : public QDialog {
    Q_OBJECT

  public:
    // `model` outlives the dialog.
    CRecordOperationDlg(RecordOperationModel& model, ToolDesktop desktop, QWidget* parent = nullptr);
    ~CRecordOperationDlg() override;

    // For tests: the widgets and the FXS list.
    Ui::CRecordOperationDlg& Form() { return *ui_; }
    FxsListView& FxsList() { return *fxsList_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnChoosePlayFile();
    void OnChoosePath();

    std::unique_ptr<Ui::CRecordOperationDlg> ui_;
    RecordOperationModel& model_;
    ToolDesktop desktop_;
    std::unique_ptr<FxsListView> fxsList_;
};

} // namespace ivr::tools
