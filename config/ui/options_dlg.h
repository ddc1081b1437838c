// SPDX-License-Identifier: Apache-2.0
// COptionsDlg ("Option"): the operator edits the service trees of the
// template and of the FXO ports, leads a tree from one port to another, sets
// the prompt files, the caller-check files, the quiz topics, the user IDs and
// (through CTelDlg) the extension numbers of the FXS ports.
//
// The widgets only show an OptionsModel and call its operations; after each
// one the whole form is refreshed from the model (the tree control is rebuilt
// only when its items changed). Message boxes go through the MessageSink.
//
// Threads: the GUI thread. The collaborators in Deps outlive the dialog.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QTreeWidgetItem>

#include <memory>

#include "file_chooser.h"
#include "options_model.h"

namespace Ui {
class COptionsDlg;
}

namespace ivr::ui {

class COptionsDlg : public QDialog {
    Q_OBJECT

  public:
    struct Deps {
        OptionsHost& host;
        const ConfigFile& config;
        const ProgramProfile& profile;
        MessageSink& messages;
        FileChooser chooser;
    };
    // Runs the model's Opening.
    explicit COptionsDlg(const Deps& deps, QWidget* parent = nullptr);
    ~COptionsDlg() override;

    // For tests and the screenshot: the widgets, the model, the tree's items.
    Ui::COptionsDlg& Form() { return *ui_; }
    OptionsModel& Model() { return model_; }
    QTreeWidgetItem* TreeItemAt(int item) const;
    // What a right-click on `item` does before the menu shows: selects it and
    // sets the menu's enabling.
    void PrepareTreeMenu(int item);
    QMenu& TreeMenu() { return treeMenu_; }
    QAction* MenuAdd() const { return menuAdd_; }
    QAction* MenuDelete() const { return menuDelete_; }
    QAction* MenuCancel() const { return menuCancel_; }

  public slots:
    // Cancel and Esc: closes after the operator confirms.
    void reject() override;

  protected:
    // Enter does nothing.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Connect();
    void OnPortClicked(int row);
    void OnPortDoubleClicked(int row);
    void OnTreeClicked(QTreeWidgetItem* item);
    void OnTreeMenuRequested(const QPoint& pos);
    void ChooseFor(PromptButton button, const QString& filter);
    void OnOk();
    // Runs `operation` on the model, then refreshes the form.
    template <typename F> void Do(F operation) {
        operation();
        Refresh();
    }
    void Refresh();
    void RefreshPorts();
    void RefreshTree();
    void RefreshNode();
    void RefreshPrompts();
    void RefreshAnswers();

    std::unique_ptr<Ui::COptionsDlg> ui_;
    const ProgramProfile& profile_;
    const ConfigFile& config_;
    MessageSink& messages_;
    FileChooser chooser_;
    OptionsModel model_;
    std::vector<QTreeWidgetItem*> treeItems_; // item i of the model; owned by the tree control
    int shownRevision_ = -1;
    AnswerMode shownMode_ = AnswerMode::Topics; // differs from the first mode shown
    QMenu treeMenu_;
    QAction* menuAdd_ = nullptr;
    QAction* menuDelete_ = nullptr;
    QAction* menuCancel_ = nullptr;
};

} // namespace ivr::ui
