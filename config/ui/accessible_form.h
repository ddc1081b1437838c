// SPDX-License-Identifier: Apache-2.0
// Keyboard and screen-reader wiring for a dialog built from a form whose
// labels are named after what they describe ("filePathLabel" beside
// "filePath", its "..." button "filePathBrowse"):
//   - each such label becomes its widget's buddy and gets a mnemonic (the
//     first letter of its text not yet taken in the dialog), so Alt+letter
//     reaches the field;
//   - each input without an accessible name takes its label's text ("File
//     Path"), a "..." button "Choose <label>", a group's widgets keep the
//     names they were given;
//   - every list and table is one Tab stop (arrow keys move inside it).
// Texts set later by the dialog (a label whose words change) keep no mnemonic.
//
// Threads: the window thread, once, after setupUi.
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

namespace ivr::ui {

// `changingLabels`: object names of labels whose text the dialog changes later.
void WireAccessibility(QWidget& dialog, const QSet<QString>& changingLabels = {});

} // namespace ivr::ui
