// SPDX-License-Identifier: Apache-2.0
#include "channel_list_model.h"

#include "caller_text.h"
#include "string_table.h"

namespace ivr::window {

namespace {
// The values index kColumns, where headerData takes its titles, so the order here must match it.
enum Column { kNumber, kType, kLineStatus, kCallId, kUserStatus };

// Texts from the phone line are shown on one line.
QString Shown(const std::string& text) {
    return QString::fromStdString(WithoutControls(text));
}
} // namespace

ChannelListModel::ChannelListModel(const ChannelTexts& texts, QObject* parent)
    : QAbstractTableModel(parent), texts_(texts) {}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    // Counts rows_, not texts_.Rows(), since the view may only see a new count after the reset in
    // Flush. A valid parent is a cell, which has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChannelListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // In range, because checkIndex has tested the row against rowCount, which is the size of
    // rows_.
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // The whole caller-ID text, with its time, shows as the cell's tip.
    if (role == Qt::ToolTipRole && index.column() == kCallId && !row.callId.isEmpty())
        return row.callId;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case kNumber:
        return QString::number(index.row() + 1);
    case kType:
        return row.type;
    case kLineStatus:
        return row.lineStatus;
    case kCallId:
        return row.caller;
    case kUserStatus:
        return row.userStatus;
    default:
        return {};
    }
}

QVariant ChannelListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(kColumns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return QText(kColumns[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

void ChannelListModel::RowsChanged() {
    rowsDirty_ = true;
    Post();
}

void ChannelListModel::ChannelChanged(int channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    // Marked before Post: the other way round, a flush could run in between, miss the mark and
    // leave the change unshown until the next post.
    dirty_[static_cast<std::size_t>(channel)] = true;
    Post();
}

void ChannelListModel::Post() {
    // exchange returns the old value, so of several threads only the one that turns false into
    // true queues a Flush. Being queued, it runs later from the model's event loop, never inside
    // the caller's call.
    if (!posted_.exchange(true))
        QMetaObject::invokeMethod(this, &ChannelListModel::Flush, Qt::QueuedConnection);
}

ChannelListModel::Row ChannelListModel::ReadRow(int channel) const {
    const ChannelView v = texts_.Get(channel);
    // The caller's number and name; nothing once the caller ID is cleared.
    const QString caller = v.callId.empty()
                               ? QString()
                               : (Shown(v.callerNumber) + QLatin1Char(' ') + Shown(v.callerName)).trimmed();
    return Row{Shown(v.portType), Shown(v.lineStatus), Shown(v.callId), caller, Shown(v.userStatus)};
}

void ChannelListModel::Flush() {
    // Cleared before the marks are read: a change marked after this point
    // posts a new flush, one marked before it is seen below.
    posted_ = false;
    ++flushes_;
    if (rowsDirty_.exchange(false)) {
        // The reset rereads each row, so single marks are dropped. Dropping them before the
        // reading matters: a channel that changes during it is marked again and gets another
        // flush.
        for (auto& d : dirty_)
            d = false;
        beginResetModel();
        const int rows = texts_.Rows();
        rows_.clear();
        rows_.reserve(static_cast<std::size_t>(rows));
        for (int c = 0; c < rows; ++c)
            rows_.push_back(ReadRow(c));
        endResetModel();
        return;
    }
    const int rows = static_cast<int>(rows_.size());
    for (int c = 0; c < kChannels; ++c) {
        // The exchange stands first so that a mark beyond the rows is cleared too: with 4 rows,
        // channel 6 is cleared and skipped, and a later reset reads it if the rows grow.
        if (!dirty_[static_cast<std::size_t>(c)].exchange(false) || c >= rows)
            continue;
        Row row = ReadRow(c);
        auto& shown = rows_[static_cast<std::size_t>(c)];
        if (row == shown)
            continue;
        shown = std::move(row);
        // The number column is left out, as it depends only on the row's position.
        emit dataChanged(index(c, kType), index(c, kUserStatus), {Qt::DisplayRole});
    }
}

} // namespace ivr::window
