// SPDX-License-Identifier: Apache-2.0
#include "tool_desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace ivr::tools {

ToolDesktop SystemDesktop() {
    ToolDesktop desktop;
    desktop.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    desktop.pickFile = ui::SystemFileChooser();
    desktop.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return desktop;
}

bool QtTrash::Available() const {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QFileInfo(data).isDir();
}

bool QtTrash::MoveToTrash(const std::string& path) {
    return QFile::moveToTrash(QString::fromStdString(path));
}

} // namespace ivr::tools
