// SPDX-License-Identifier: Apache-2.0
#include "file_chooser.h"

#include <QFileDialog>

namespace ivr::ui {

// Wraps Qt's static open-file dialog, which returns a null string, also empty, on cancel.
FileChooser SystemFileChooser() {
    return [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
}

} // namespace ivr::ui
