// SPDX-License-Identifier: Apache-2.0
#include "recent_calls_model.h"

#include <QDateTime>

#include "call_log_print.h"

namespace ivr::window {

// Serves a table view from a private copy of the log's recent calls. Post queues a Refresh, which
// replaces the copy inside a model reset and then announces the message count; data formats cells
// from the copy without going back to the log. CallerText leaves out the separating blank when
// there is no name.
QString CallerText(const CallRecord& record) {
    const std::string number = VisibleText(record.callerNumber);
    const std::string name = VisibleText(record.callerName);
    return QString::fromStdString(name.empty() ? number : number + " " + name);
}

void RecentCallsModel::Attach(const CallLogWriter* log) {
    log_ = log;
    Refresh();
}

void RecentCallsModel::Post() {
    // A true earlier value means a Refresh is already queued and will pick up this change too, so
    // a burst costs one refresh.
    if (posted_.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &RecentCallsModel::Refresh, Qt::QueuedConnection);
}

void RecentCallsModel::Refresh() {
    // Cleared before the log is read: a change that comes during the read then queues another
    // Refresh instead of being missed.
    posted_ = false;
    beginResetModel();
    calls_ = log_ ? log_->Recent() : std::vector<StoredCall>{};
    endResetModel();
    newMessages_ = log_ ? log_->NewMessages() : 0;
    emit Refreshed(newMessages_);
}

int RecentCallsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(calls_.size());
}

int RecentCallsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecentCallsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const CallRecord& r = calls_[static_cast<std::size_t>(index.row())].record;
    switch (index.column()) {
    case Time: {
        // An answer time of 0 makes the row show the ring time.
        const int64_t at = r.answerUtcMs ? r.answerUtcMs : r.ringUtcMs;
        return QDateTime::fromMSecsSinceEpoch(at).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case Line:
        return r.line;
    case Caller:
        return CallerText(r);
    case Duration: {
        // Rounds to the nearest second: 61500 ms becomes 62 s, shown as 1:02. Minutes do not roll
        // into hours, so an hour reads 60:00.
        const int64_t s = (r.DurationMs() + 500) / 1000;
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    case Path:
        return QString::fromStdString(r.menuPath);
    default:
        return QString::fromStdString(r.ending);
    }
}

QVariant RecentCallsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[kColumnCount] = {"Time",     "Line", "Caller",
                                                       "Duration", "Path", "Outcome"};
    return section >= 0 && section < kColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

} // namespace ivr::window
