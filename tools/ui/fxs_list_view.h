// SPDX-License-Identifier: Apache-2.0
// FxsListView: shows an FxsPanel in a table ("NO." and "Status") and runs
// its 10 ms timer, which follows the main window's line states and stops a
// port whose set hung up. Both operator dialogs use it.
//
// Threads: GUI thread only.
#pragma once

#include <QObject>
#include <QTableView>
#include <QTimer>

#include <span>

#include "fxs_panel.h"
#include "text_table_model.h"

namespace ivr::tools {

// A column's share of a list's width: numerator / denominator.
struct ColumnShare {
    int numerator;
    int denominator;
};

// The look both dialogs' lists share: headers left-aligned, rows one line
// of text high.
void SetUpList(QTableView& view);
// Sets the columns of `view` to their shares of the view's inner width.
void SizeColumns(QTableView& view, std::span<const ColumnShare> shares);

class FxsListView : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPeriodMs = 10;
    // `panel` and `view` outlive this object; starts the timer.
    FxsListView(FxsPanel& panel, QTableView& view, QObject* parent = nullptr);

    // The selected FXS row, or -1.
    int SelectedRow() const;
    // Columns "NO." 1/6 and "Status" 19/24 of the list's width.
    void SizeColumns();
    // One timer period now (tests).
    void Tick();
    const QTimer& Timer() const { return timer_; }

  private:
    FxsPanel& panel_;
    QTableView& view_;
    TextTableModel model_;
    QTimer timer_;
};

} // namespace ivr::tools
