/*
 * Finds the help page in a program folder, writing it from the program's resources if missing.
 */
#include "help_page.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "string_table.h"

namespace ivr::window {

namespace {
constexpr const char* kBuiltInPage = ":/help/Help.html";
}

QString HelpPagePath(const std::string& programFolder) {
    const QString path = QString::fromStdString(programFolder) + QText(kHelpFile);
    if (QFileInfo::exists(path))
        return path;
    QFile page(kBuiltInPage);
    if (!page.open(QIODevice::ReadOnly))
        return {};
    // QSaveFile puts the page in place only on commit, so a failed write leaves no partial file
    // for later calls to accept.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(page.readAll()) < 0 || !out.commit())
        return {};
    return path;
}

} // namespace ivr::window
