// SPDX-License-Identifier: Apache-2.0
#include "qt_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

#include "string_table.h"

namespace ivr::window {

namespace {

// Turns a message request into a modal box and folds the button pressed into Ok or Cancel. Show
// picks the thread: on the application's own it opens the box directly, elsewhere it has ShowHere
// run there and blocks until the operator has answered. Detail opens no box and prints on the
// calling thread.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Plain:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

MessageAnswer QtMessages::Show(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    // A blocking queued call to the caller's own thread would deadlock, so this thread takes the
    // direct path.
    if (QThread::currentThread() == qApp->thread())
        return ShowHere(text, icon, buttons);
    MessageAnswer answer = MessageAnswer::Cancel;
    // Capturing by reference is sound only because the blocking connection keeps this frame alive
    // until ShowHere has returned.
    QMetaObject::invokeMethod(
        qApp, [&] { answer = ShowHere(text, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

void QtMessages::Detail(const std::string& line) {
    std::fprintf(stderr, "ivrdesk: %s\n", line.c_str());
}

MessageAnswer QtMessages::ShowHere(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    QMessageBox::StandardButtons choices = QMessageBox::Ok;
    // The one button that means agreement; any other result, No included, is returned as Cancel.
    QMessageBox::StandardButton yes = QMessageBox::Ok;
    if (buttons == MessageButtons::OkCancel)
        choices = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoDefaultNo) {
        choices = QMessageBox::Yes | QMessageBox::No;
        yes = QMessageBox::Yes;
    }
    QMessageBox box(BoxIcon(icon), QText(kWindowTitle), QString::fromStdString(text), choices,
                    parent_.data());
    if (buttons == MessageButtons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    return box.exec() == yes ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

} // namespace ivr::window
