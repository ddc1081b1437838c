// SPDX-License-Identifier: Apache-2.0
#include "rec_messages_dlg.h"

#include <QDir>

#include "accessible_form.h"
#include "qt_text.h"
#include "tool_texts.h"
#include "ui_rec_messages_dlg.h"

namespace ivr::tools {

namespace {

// "NO." 1/12, "Tel Number" 1/4, "Time of the message" 1/4, the document 5/13.
constexpr ColumnShare kMessageShares[] = {{1, 12}, {1, 4}, {1, 4}, {5, 13}};

QStringList MessageHeaders() {
    QStringList headers;
    for (std::string_view column : kMessageColumns)
        headers << QText(column);
    return headers;
}

} // namespace

CRecMessagesDlg::CRecMessagesDlg(RecMessagesModel& model, ToolDesktop desktop, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CRecMessagesDlg>()), model_(model),
      desktop_(std::move(desktop)),
      messageList_(
          MessageHeaders(), [this] { return static_cast<int>(model_.Messages().size()); },
          [this](int row, int column) {
              const MessageRow& m = model_.Messages()[static_cast<std::size_t>(row)];
              switch (column) {
              case 0:
                  return std::to_string(row + 1);
              case 1:
                  return m.telNumber;
              case 2:
                  return m.time;
              default:
                  return m.file;
              }
          },
          this) {
    ui_->setupUi(this);
    ui::WireAccessibility(*this);
    ui_->pathButton->setAccessibleName(QStringLiteral("Choose the messages folder"));
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    fxsList_ = std::make_unique<FxsListView>(model_.Fxs(), *ui_->fxsList);
    ui_->messageList->setModel(&messageList_);
    SetUpList(*ui_->messageList);
    ShowFolder();
    connect(ui_->playButton, &QPushButton::clicked, this, &CRecMessagesDlg::OnPlay);
    connect(ui_->pauseButton, &QPushButton::clicked, this, [this] { model_.Pause(fxsList_->SelectedRow()); });
    connect(ui_->stopButton, &QPushButton::clicked, this, [this] { model_.Stop(fxsList_->SelectedRow()); });
    connect(ui_->deleteButton, &QPushButton::clicked, this, &CRecMessagesDlg::OnDelete);
    connect(ui_->browseButton, &QPushButton::clicked, this, &CRecMessagesDlg::OnBrowse);
    connect(ui_->pathButton, &QPushButton::clicked, this, &CRecMessagesDlg::OnChoosePath);
}

CRecMessagesDlg::~CRecMessagesDlg() = default;

void CRecMessagesDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SizeColumns(*ui_->messageList, kMessageShares);
    fxsList_->SizeColumns();
}

int CRecMessagesDlg::SelectedMessage() const {
    const QModelIndexList rows = ui_->messageList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CRecMessagesDlg::ShowFolder() {
    ui_->pathValue->setText(QString::fromStdString(model_.Folder()));
}

void CRecMessagesDlg::OnPlay() {
    model_.Play(SelectedMessage(), fxsList_->SelectedRow());
}

void CRecMessagesDlg::OnDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : ui_->messageList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    model_.Delete(rows);
    messageList_.Reset();
}

void CRecMessagesDlg::OnBrowse() {
    // An empty setting is the program's current folder, where messages then go.
    const QString folder =
        model_.Folder().empty() ? QDir::currentPath() : QString::fromStdString(model_.Folder());
    if (desktop_.openUrl)
        desktop_.openUrl(QUrl::fromLocalFile(folder));
}

void CRecMessagesDlg::OnChoosePath() {
    const QString folder = desktop_.pickFolder(this, QText(kChoosePathTitle), QText(model_.Folder()));
    if (folder.isEmpty())
        return;
    model_.ChooseFolder(folder.toStdString());
    ShowFolder();
    messageList_.Reset();
}

} // namespace ivr::tools
