// SPDX-License-Identifier: Apache-2.0
// What a screen reader or a keyboard user would miss in a dialog: an input
// (field, box, list, "..." button) without an accessible name made of words,
// a field whose label is not its buddy, a list that Tab walks cell by cell.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace ivr::test {

inline QStringList AccessibilityGaps(const QWidget& dialog) {
    QStringList gaps;
    const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}"));
    const auto named = [&](const QWidget* w, const QString& name) {
        if (!name.contains(words))
            gaps << w->objectName() + QStringLiteral(": no accessible name (\"") + name +
                        QStringLiteral("\")");
    };
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue; // the parts Qt makes inside a view or a box
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QAbstractItemView*>(w))
            named(w, w->accessibleName());
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            named(w, b->accessibleName().isEmpty() ? b->text() : b->accessibleName());
        if (const auto* v = qobject_cast<const QAbstractItemView*>(w); v && v->tabKeyNavigation())
            gaps << w->objectName() + QStringLiteral(": Tab walks its cells");
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (name.endsWith(QLatin1String("Label")) && dialog.findChild<QLineEdit*>(name.chopped(5)) &&
            !label->buddy())
            gaps << name + QStringLiteral(": not the buddy of its field");
    }
    return gaps;
}

} // namespace ivr::test
