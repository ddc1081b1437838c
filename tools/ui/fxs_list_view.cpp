// SPDX-License-Identifier: Apache-2.0
#include "fxs_list_view.h"

#include <QHeaderView>

#include "qt_text.h"
#include "tool_texts.h"

namespace ivr::tools {

namespace {

constexpr ColumnShare kFxsShares[] = {{1, 6}, {19, 24}};

} // namespace

void SetUpList(QTableView& view) {
    constexpr int kRowPadding = 6; // pixels above and below a row's text
    view.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + kRowPadding);
}

void SizeColumns(QTableView& view, std::span<const ColumnShare> shares) {
    const int width = view.viewport()->width();
    for (std::size_t i = 0; i < shares.size(); ++i)
        view.setColumnWidth(static_cast<int>(i), width * shares[i].numerator / shares[i].denominator);
}

FxsListView::FxsListView(FxsPanel& panel, QTableView& view, QObject* parent)
    : QObject(parent), panel_(panel), view_(view),
      model_(
          {QText(kFxsColumns[0]), QText(kFxsColumns[1])},
          [this] { return static_cast<int>(panel_.Rows().size()); },
          [this](int row, int column) {
              const FxsRow& r = panel_.Rows()[static_cast<std::size_t>(row)];
              return column == 0 ? std::to_string(r.channel + 1) : r.status;
          },
          this) {
    view_.setModel(&model_);
    SetUpList(view_);
    connect(&timer_, &QTimer::timeout, this, &FxsListView::Tick);
    timer_.start(kPeriodMs);
}

int FxsListView::SelectedRow() const {
    const QModelIndexList rows = view_.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void FxsListView::SizeColumns() {
    tools::SizeColumns(view_, kFxsShares);
}

void FxsListView::Tick() {
    for (int row : panel_.Tick())
        model_.RowChanged(row);
}

} // namespace ivr::tools
