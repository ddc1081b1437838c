// SPDX-License-Identifier: Apache-2.0
// TextTableModel: a read-only Qt table over rows that live elsewhere (the
// operator tools' models), one text per cell. The owner says when the rows
// were rebuilt (Reset) or one row's texts changed (RowChanged).
//
// Threads: GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <string>

namespace ivr::tools {

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using RowCount = std::function<int()>;
    using CellText = std::function<std::string(int row, int column)>;
    TextTableModel(QStringList headers, RowCount rows, CellText text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void Reset();
    void RowChanged(int row);

  private:
    QStringList headers_;
    RowCount rows_;
    CellText text_;
};

} // namespace ivr::tools
