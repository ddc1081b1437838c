// SPDX-License-Identifier: Apache-2.0
#include "accessible_form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>

namespace ivr::ui {

namespace {

// Links the labels of a form to their fields purely by object name, so a renamed widget silently
// loses its link. WireAccessibility first collects the mnemonics in use, then walks the labels,
// giving each matched field a buddy label, a spoken name and, where a letter is free, a mnemonic.
constexpr const char* kLabelSuffix = "Label";
constexpr const char* kBrowseSuffix = "Browse";

// "File Path:" and "Rec&Name:" read as "File Path" and "RecName".
QString Spoken(QString text) {
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Letters already underlined in the dialog's buttons, labels and boxes.
QSet<QChar> TakenMnemonics(const QWidget& dialog) {
    QSet<QChar> taken;
    const auto note = [&taken](const QString& text) {
        const int at = text.indexOf(QLatin1Char('&'));
        // An '&' at the very end has no letter after it to note.
        if (at >= 0 && at + 1 < text.size())
            taken.insert(text.at(at + 1).toLower());
    };
    for (const auto* button : dialog.findChildren<QAbstractButton*>())
        note(button->text());
    for (const auto* label : dialog.findChildren<QLabel*>())
        note(label->text());
    return taken;
}

// With 'f' taken, "File Path:" becomes "F&ile Path:" and 'i' is taken from then on. Text that has
// an '&' already, or no free letter, comes back unchanged.
QString WithMnemonic(const QString& text, QSet<QChar>& taken) {
    if (text.contains(QLatin1Char('&')))
        return text;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i).toLower();
        if (c.isLetter() && !taken.contains(c)) {
            taken.insert(c);
            return text.left(i) + QLatin1Char('&') + text.mid(i);
        }
    }
    return text;
}

} // namespace

void WireAccessibility(QWidget& dialog, const QSet<QString>& changingLabels) {
    // Collected before any label is changed, so that a new mnemonic cannot take a letter that a
    // later label or button already uses.
    QSet<QChar> taken = TakenMnemonics(dialog);
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (!name.endsWith(QLatin1String(kLabelSuffix)))
            continue;
        const QString field = name.chopped(static_cast<int>(qstrlen(kLabelSuffix)));
        auto* widget = dialog.findChild<QWidget*>(field);
        if (!widget)
            continue;
        const QString spoken = Spoken(label->text());
        label->setBuddy(widget);
        // A label in changingLabels still gets its buddy and names its field; only the mnemonic is
        // left out.
        if (!changingLabels.contains(name))
            label->setText(WithMnemonic(label->text(), taken));
        if (widget->accessibleName().isEmpty())
            widget->setAccessibleName(spoken);
        if (auto* browse = dialog.findChild<QWidget*>(field + QLatin1String(kBrowseSuffix));
            browse && browse->accessibleName().isEmpty())
            browse->setAccessibleName(QStringLiteral("Choose ") + spoken);
    }
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->setTabKeyNavigation(false);
}

} // namespace ivr::ui
