// SPDX-License-Identifier: Apache-2.0
// What the operator's dialogs ask of the desktop: the folder and file
// pickers, opening a folder in the file manager, and the trash. The system
// versions call Qt's dialogs and services; tests put their own answers in.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "file_chooser.h"
#include "file_trash.h"

namespace ivr::tools {

struct ToolDesktop {
    // The folder chosen under `title`, starting in `start` (the configured
    // folder; empty: the picker's own choice), or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> pickFolder;
    // The file chosen with the name filter, or empty when cancelled.
    ui::FileChooser pickFile;
    // Opens a URL with the desktop's default handler.
    std::function<bool(const QUrl& url)> openUrl;
};

// QFileDialog and QDesktopServices.
ToolDesktop SystemDesktop();

// The desktop trash (QFile::moveToTrash). It is taken as unusable when the
// data folder that holds it ($XDG_DATA_HOME, else ~/.local/share) does not
// exist: moving to the trash would then put files in the wrong place.
class QtTrash : public FileTrash {
  public:
    bool Available() const override;
    bool MoveToTrash(const std::string& path) override;
};

} // namespace ivr::tools
