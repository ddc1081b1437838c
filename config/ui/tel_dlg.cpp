// SPDX-License-Identifier: Apache-2.0
#include "tel_dlg.h"

#include "accessible_form.h"
#include "typed_text.h"
#include "ui_tel_dlg.h"

namespace ivr::ui {

CTelDlg::CTelDlg(const ProgramProfile& profile, int port, MessageSink& messages, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CTelDlg>()), profile_(profile), port_(port),
      messages_(messages) {
    ui_->setupUi(this);
    ui::WireAccessibility(*this);
    ui_->tel->setText(QString::fromStdString(profile_.Extension(port_)));
    connect(ui_->ok, &QPushButton::clicked, this, &CTelDlg::OnOk);
    connect(ui_->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CTelDlg::~CTelDlg() = default;

void CTelDlg::OnOk() {
    const std::string number = ui_->tel->text().toStdString();
    if (const std::string refusal = ExtensionRefusal(number); !refusal.empty()) {
        messages_.Show(refusal, MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    if (!profile_.SetExtension(port_, number)) {
        messages_.Show("Cannot save the extension number in " + profile_.Path() + "!", MessageIcon::Warning,
                       MessageButtons::Ok);
        return;
    }
    accept();
}

} // namespace ivr::ui
