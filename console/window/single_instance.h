// SPDX-License-Identifier: Apache-2.0
// One console per user and program folder. The first copy holds the
// folder's ConsoleLock and listens on a QLocalServer named from the user and
// the folder; a later copy sends it one request line and reads one answer
// line: "show" (show the window, also from the notification area) or
// "screenshot PATH" (write a PNG picture of the window to PATH).
//
// Threads: the object on the GUI thread; Ask on any thread.
#pragma once

#include <QLocalServer>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console_lock.h"

namespace ivr::window {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // Answers a request line with an answer line ("ok" or "error: ...").
    using Handler = std::function<QString(const QString& request)>;

    explicit SingleInstance(const std::string& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString ServerName(const std::string& programFolder);

    // True when this copy is the first one and listens.
    bool IsFirst() const { return server_ != nullptr; }
    // First copy: how requests are answered.
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    // Any thread, without an event loop: sends `request` to the first copy
    // of the folder and returns its answer; nothing when no first copy
    // answers within `timeoutMs` milliseconds. Takes no lock, so it never
    // keeps a first copy from starting.
    static std::optional<QString> Ask(const std::string& programFolder, const QString& request,
                                      int timeoutMs);

  private:
    void OnConnection();

    QString name_;
    std::unique_ptr<ConsoleLock> lock_;
    QLocalServer* server_ = nullptr; // child; only in the first copy
    Handler handler_;
};

} // namespace ivr::window
