// SPDX-License-Identifier: Apache-2.0
#include "result_sound_dlg.h"

#include "accessible_form.h"
#include "config_keys.h"
#include "setting_write.h"
#include "ui_result_sound_dlg.h"

namespace ivr::ui {

CResultSoundDlg::CResultSoundDlg(const ConfigFile& config, MessageSink& messages, FileChooser chooser,
                                 QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CResultSoundDlg>()), config_(config), messages_(messages),
      chooser_(std::move(chooser)) {
    ui_->setupUi(this);
    ui::WireAccessibility(*this);
    ui_->good->setText(QString::fromStdString(config_.Read(config_key::kResultGood)));
    ui_->normal->setText(QString::fromStdString(config_.Read(config_key::kResultNormal)));
    ui_->failure->setText(QString::fromStdString(config_.Read(config_key::kResultFailure)));
    connect(ui_->goodBrowse, &QToolButton::clicked, this,
            [this] { Choose(ui_->good, config_key::kResultGood); });
    connect(ui_->normalBrowse, &QToolButton::clicked, this,
            [this] { Choose(ui_->normal, config_key::kResultNormal); });
    connect(ui_->failureBrowse, &QToolButton::clicked, this,
            [this] { Choose(ui_->failure, config_key::kResultFailure); });
    connect(ui_->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CResultSoundDlg::~CResultSoundDlg() = default;

void CResultSoundDlg::Choose(QLineEdit* field, const std::string& key) {
    const QString path = chooser_(this, kWaveFilter);
    if (path.isEmpty())
        return;
    field->setText(path);
    WriteSetting(config_, messages_, key, path.toStdString());
}

} // namespace ivr::ui
