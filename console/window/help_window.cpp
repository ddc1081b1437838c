// SPDX-License-Identifier: Apache-2.0
#include "help_window.h"

#include <QVBoxLayout>

#include "string_table.h"

namespace ivr::window {

namespace {
// The qrc scheme is the URL form of a resource path, which setSource needs.
constexpr const char* kPage = "qrc:/help/Help.html";
// The window's first size in average character widths and lines.
constexpr int kWidthChars = 90;
constexpr int kHeightLines = 36;
} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
    setWindowTitle(QText(kWindowTitle) + QStringLiteral(" Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    browser_->setOpenExternalLinks(false);
    browser_->setSource(QUrl(QString::fromLatin1(kPage)));
    const QFontMetrics fm(font());
    resize(kWidthChars * fm.averageCharWidth(), kHeightLines * fm.lineSpacing());
}

} // namespace ivr::window
