// SPDX-License-Identifier: Apache-2.0
#include "record_operation_dlg.h"

#include "accessible_form.h"
#include "qt_text.h"
#include "tool_texts.h"
#include "ui_record_operation_dlg.h"

namespace ivr::tools {

CRecordOperationDlg::CRecordOperationDlg(RecordOperationModel& model, ToolDesktop desktop, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CRecordOperationDlg>()), model_(model),
      desktop_(std::move(desktop)) {
    ui_->setupUi(this);
    ui::WireAccessibility(*this);
    ui_->pathButton->setAccessibleName(QStringLiteral("Choose the records folder"));
    ui_->playFileButton->setAccessibleName(QStringLiteral("Choose the file to play"));
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    fxsList_ = std::make_unique<FxsListView>(model_.Fxs(), *ui_->fxsList);
    ui_->pathValue->setText(QString::fromStdString(model_.Folder()));
    auto row = [this] { return fxsList_->SelectedRow(); };
    connect(ui_->recButton, &QPushButton::clicked, this,
            [this, row] { model_.Rec(ui_->recName->text().toStdString(), row()); });
    connect(ui_->finishButton, &QPushButton::clicked, this, [this, row] { model_.Finish(row()); });
    connect(ui_->playButton, &QPushButton::clicked, this,
            [this, row] { model_.Play(ui_->playFile->text().toStdString(), row()); });
    connect(ui_->pauseButton, &QPushButton::clicked, this, [this, row] { model_.Pause(row()); });
    connect(ui_->stopButton, &QPushButton::clicked, this, [this, row] { model_.Stop(row()); });
    connect(ui_->playFileButton, &QPushButton::clicked, this, &CRecordOperationDlg::OnChoosePlayFile);
    connect(ui_->pathButton, &QPushButton::clicked, this, &CRecordOperationDlg::OnChoosePath);
}

CRecordOperationDlg::~CRecordOperationDlg() = default;

void CRecordOperationDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fxsList_->SizeColumns();
}

void CRecordOperationDlg::OnChoosePlayFile() {
    const QString file = desktop_.pickFile(this, ui::kWaveFilter);
    if (file.isEmpty())
        return;
    ui_->playFile->setText(file);
    model_.PlayFileChosen();
}

void CRecordOperationDlg::OnChoosePath() {
    const QString folder = desktop_.pickFolder(this, QText(kChoosePathTitle), QText(model_.Folder()));
    if (folder.isEmpty())
        return;
    model_.ChooseFolder(folder.toStdString());
    ui_->pathValue->setText(QString::fromStdString(model_.Folder()));
}

} // namespace ivr::tools
