// SPDX-License-Identifier: Apache-2.0
// The open-file chooser of the configuration dialogs, behind a function so
// tests choose files without a person. It returns the chosen absolute path,
// or an empty string when the operator cancels.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace ivr::ui {

inline const QString kWaveFilter = QStringLiteral("Wave File (*.wav)");
inline const QString kTextFilter = QStringLiteral("Text Documents (*.txt)");

using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;

// QFileDialog's open-file chooser with one filter.
FileChooser SystemFileChooser();

} // namespace ivr::ui
