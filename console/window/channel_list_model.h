// SPDX-License-Identifier: Apache-2.0
// ChannelListModel: the channel list as a Qt table model over the console's
// ChannelTexts, one row per port, the five columns of kColumns.
//
// Threads: the ConsoleObserver methods are called from any thread (engine
// threads, the workers, the window thread, possibly with the call lock held);
// they only set atomic dirty marks and post at most one queued Flush to the
// model's thread, so any number of changes between two flushes costs one
// flush. Everything else (the Qt model interface, Flush, rows_) belongs to
// the thread the model lives on, the GUI thread.
#pragma once

#include <QAbstractTableModel>

#include <array>
#include <atomic>
#include <vector>

#include "channel_texts.h"

namespace ivr::window {

// Column widths in pixels for a list `listWidth` pixels wide: W/20, W/12,
// W/6, W/5 and W/3, each by integer division.
constexpr std::array<int, 5> ColumnWidths(int listWidth) {
    return {listWidth / 20, listWidth / 12, listWidth / 6, listWidth / 5, listWidth / 3};
}

class ChannelListModel : public QAbstractTableModel, public ConsoleObserver {
    Q_OBJECT

  public:
    // `texts` must outlive the model.
    explicit ChannelListModel(const ChannelTexts& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ConsoleObserver: any thread.
    void RowsChanged() override;
    void ChannelChanged(int channel) override;
    void Activity(int, const std::string&) override {}

    // GUI thread: brings the rows up to date with the texts now.
    void Flush();
    // Flushes run so far (GUI thread; for tests of the coalescing).
    int Flushes() const { return flushes_; }

  private:
    struct Row {
        QString type;
        QString lineStatus;
        QString callId; // "number/name|time", the cell's tip
        QString caller; // "number name", the cell's text
        QString userStatus;
        bool operator==(const Row&) const = default;
    };
    Row ReadRow(int channel) const;
    void Post();

    const ChannelTexts& texts_;
    std::atomic<bool> rowsDirty_{false};
    std::array<std::atomic<bool>, kChannels> dirty_{};
    std::atomic<bool> posted_{false}; // a Flush is queued and has not started
    std::vector<Row> rows_;           // GUI thread
    int flushes_ = 0;                 // GUI thread
};

} // namespace ivr::window
