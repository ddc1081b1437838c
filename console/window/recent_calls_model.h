// SPDX-License-Identifier: Apache-2.0
// RecentCallsModel: the "Recent calls" pane, the latest calls of the call log
// newest first (time, line, caller, duration, path, outcome), and the count
// of new voice-mail messages for the status bar and the tray tip.
//
// A shared log's recent calls are read again by the writer every few
// seconds, off the GUI thread; the pane shows other servers' calls as they
// come (RecentChanged).
//
// Threads: the CallLogObserver methods are called on the call log's thread;
// they only post one queued Refresh to the model's thread (the GUI thread),
// which reads the log's snapshot. Everything else runs on the GUI thread.
#pragma once

#include <QAbstractTableModel>

#include <atomic>
#include <vector>

#include "call_log_writer.h"

namespace ivr::window {

class RecentCallsModel : public QAbstractTableModel, public CallLogObserver {
    Q_OBJECT

  public:
    enum Column { Time, Line, Caller, Duration, Path, Outcome, kColumnCount };

    explicit RecentCallsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // The log to show (not owned; it outlives the model's use of it); null
    // detaches. Refreshes at once.
    void Attach(const CallLogWriter* log);
    int NewMessages() const { return newMessages_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // CallLogObserver: the call log's thread.
    void CallLogged(const StoredCall&) override { Post(); }
    void NewMessagesChanged(int) override { Post(); }
    void RecentChanged() override { Post(); }

    // GUI thread: reads the log's snapshot now.
    void Refresh();

  signals:
    // After every refresh, with the count of new messages.
    void Refreshed(int newMessages);

  private:
    void Post();

    const CallLogWriter* log_ = nullptr;
    std::atomic<bool> posted_{false};
    std::vector<StoredCall> calls_; // GUI thread
    int newMessages_ = 0;           // GUI thread
};

// The caller column: number and name as received, control bytes shown visibly.
QString CallerText(const CallRecord& record);

} // namespace ivr::window
