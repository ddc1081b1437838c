// SPDX-License-Identifier: Apache-2.0
// The Options dialog and its Tel and ResultSound dialogs on the offscreen
// platform, over a console on the fake engine (ports FXO, FXO, FXS, FXS).
// Message boxes are answered by the rig's sink; the file chooser returns the
// path a test sets.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>

#include "accessibility_gaps.h"
#include "console_options_host.h"
#include "options_dlg.h"
#include "result_sound_dlg.h"
#include "tel_dlg.h"
#include "ui_ivr_dlg.h"
#include "ui_options_dlg.h"
#include "ui_result_sound_dlg.h"
#include "ui_tel_dlg.h"
#include "window_rig.h"

using ivr::test::WindowRig;
using ivr::ui::COptionsDlg;

namespace {

// The rig's console with the dialog open on it, shown.
struct OptionsRig {
    // Runs after the members are set up, so the rig's folder exists. It puts the wave files and
    // the template there first and then makes the dialog, which shows the tree read from them.
    OptionsRig() {
        // Empty files are enough, as the tests depend on the files being present and not on their
        // sound.
        for (const char* name : {"root", "one", "new", "q1", "good", "normal", "poor"})
            std::ofstream(Wave(name)) << "";
        // Opened in binary mode so that the line ends are written as they stand and not changed by
        // the platform.
        std::ofstream(rig.folder + "LC_IVR.ini", std::ios::binary)
            << "[Template] \r\n0=" << Wave("root") << "\r\n1=" << Wave("one")
            << "\r\n2=Recording_Message\r\n";
        // Made before the dialog, which keeps working with it by reference, and declared before it
        // below, so that the dialog is destroyed first.
        host = std::make_unique<ivr::ConsoleOptionsHost>(*rig.console);
        dlg = std::make_unique<COptionsDlg>(COptionsDlg::Deps{*host, rig.console->Config(),
                                                              rig.console->Profile(), rig.messages,
                                                              [this](QWidget*, const QString& filter) {
                                                                  // Stands in for the file chooser: it notes the
                                                                  // filter the dialog asked for and returns `chosen`,
                                                                  // so a test sets `chosen` before it presses a browse
                                                                  // button. The lambda holds `this`, so the rig must
                                                                  // stay where it was built.
                                                                  filters << filter;
                                                                  return chosen;
                                                              }});
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    std::string Wave(const std::string& name) const { return rig.folder + name + ".wav"; }
    Ui::COptionsDlg& ui() { return dlg->Form(); }
    // Reads one column from top to bottom. Each cell in it needs an item, even an empty one,
    // because the item is used without a check.
    QStringList Column(QTableWidget* table, int column) const {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << table->item(r, column)->text();
        return texts;
    }
    // The same for a tree widget used as a flat list; children of the top-level items are not
    // read.
    QStringList Column(QTreeWidget* list, int column) const {
        QStringList texts;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            texts << list->topLevelItem(r)->text(column);
        return texts;
    }
    // Clicks in the middle of the item with a real mouse event, so the dialog must be shown and
    // the item's branch expanded; an item that is not laid out has no rectangle to hit. The number
    // is the one TreeItemAt counts by, with the root as 0.
    void ClickTree(int item) {
        QTreeWidgetItem* it = dlg->TreeItemAt(item);
        QVERIFY(it);
        QTest::mouseClick(ui().tree->viewport(), Qt::LeftButton, {}, ui().tree->visualItemRect(it).center());
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    std::string Config(const std::string& key) const { return rig.console->Config().Read(key); }

    // The order of these three matters: the host uses the rig's console and the dialog uses both,
    // so they are built downwards and destroyed upwards.
    WindowRig rig;
    std::unique_ptr<ivr::ConsoleOptionsHost> host;
    std::unique_ptr<COptionsDlg> dlg;
    QString chosen;
    QStringList filters;
};

// Runs `step` on the next modal dialog of type D once it is up (while
// `context` lives).
template <typename D, typename F> void OnNextDialog(QObject* context, F step) {
    QTimer::singleShot(0, context, [step] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        QVERIFY(d);
        step(*d);
    });
}

} // namespace

class OptionsDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void optionsMenuItemOpensTheDialog() {
        WindowRig rig;
        // Rejecting the dialog asks for confirmation first, so the agreeing answer has to be in
        // place or the dialog would stay open.
        rig.messages.Answer(ivr::MessageAnswer::Ok);
        bool opened = false;
        OnNextDialog<COptionsDlg>(rig.dlg.get(), [&opened](COptionsDlg& options) {
            opened = true;
            // Four ports and the Template row above them.
            QCOMPARE(options.Form().ports->rowCount(), 5);
            options.reject();
        });
        rig.dlg->Form().actionOptions->trigger();
        // trigger() returns after the dialog has ended. This check catches the case where no
        // dialog came up and the step's own checks never ran.
        QVERIFY(opened);
        QCOMPARE(rig.Shown("Are you sure want to cancel?"), 1);
    }

    // Every input named for a screen reader, fields with their labels as
    // buddies, lists one Tab stop; also the Tel and ResultSound dialogs.
    void optionsDialogsAreAccessible() {
        OptionsRig r;
        QStringList gaps = ivr::test::AccessibilityGaps(*r.dlg);
        // The two smaller dialogs need not be shown, as the search goes through the child widgets
        // whether they are visible or not.
        ivr::ui::CTelDlg tel(r.rig.console->Profile(), 3, r.rig.messages);
        gaps << ivr::test::AccessibilityGaps(tel);
        ivr::ui::CResultSoundDlg sounds(r.rig.console->Config(), r.rig.messages,
                                        ivr::ui::SystemFileChooser());
        gaps << ivr::test::AccessibilityGaps(sounds);
        QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(QStringLiteral("; "))));
        QCOMPARE(r.ui().filePathLabel->buddy(), r.ui().filePath);
        // The ampersand makes an access key, and with the buddy set that key moves the focus to
        // the field.
        QVERIFY(r.ui().filePathLabel->text().contains(QLatin1Char('&')));
    }

    void opensOnTheTemplateTreeWithItsPortRows() {
        OptionsRig r;
        QCOMPARE(r.dlg->windowTitle(), QStringLiteral("Option"));
        QCOMPARE(r.Column(r.ui().ports, 0), (QStringList{"", "1", "2", "3", "4"}));
        QCOMPARE(r.Column(r.ui().ports, 1), (QStringList{"Template", "FXO", "FXO", "FXS", "FXS"}));
        // The third column says what a row uses: FXO ports start out following the Template, and
        // FXS ports show an extension, which is still empty.
        QCOMPARE(r.Column(r.ui().ports, 2), (QStringList{"Custom", "Template", "Template", "", ""}));
        QCOMPARE(r.ui().tree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = r.ui().tree->topLevelItem(0);
        // The root has no key number, so its text is just the separating space and the file's name
        // without folder and ending.
        QCOMPARE(root->text(0), QStringLiteral(" root"));
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(1)->text(0), QStringLiteral("2 Recording_Message"));
        QVERIFY(root->isExpanded());
        QCOMPARE(r.ui().serviceType->count(), 4);
        // No node has been clicked yet, so no service is selected, although the four choices are
        // already there.
        QCOMPARE(r.ui().serviceType->currentIndex(), -1);
        QVERIFY(!r.ui().upperLevel->isEnabled());
        QVERIFY(!r.ui().startPrompt->isVisible());
        QCOMPARE(r.ui().leading->count(), 3);
    }

    void missingWaveFilesAreMarked() {
        OptionsRig r;
        // The rig's dialog was built while the file still existed, so it is made anew after the
        // removal. The new one is complete before the old one is destroyed.
        std::remove(r.Wave("one").c_str());
        r.dlg = std::make_unique<COptionsDlg>(COptionsDlg::Deps{*r.host, r.rig.console->Config(),
                                                                r.rig.console->Profile(), r.rig.messages,
                                                                ivr::ui::SystemFileChooser()});
        QTreeWidgetItem* one = r.dlg->TreeItemAt(1);
        QVERIFY(one->toolTip(0).contains(QString::fromStdString(r.Wave("one"))));
        QVERIFY(r.dlg->TreeItemAt(0)->toolTip(0).isEmpty());
        QVERIFY(one->foreground(0).color() != r.dlg->TreeItemAt(0)->foreground(0).color());

        // Typed for a node: the field shows it red with the reason, and Pos says it.
        auto& ui = r.ui();
        // The new dialog is not shown, so there is no place to click, and the signal is emitted
        // instead.
        emit ui.tree->itemClicked(r.dlg->TreeItemAt(0), 0);
        QVERIFY(ui.filePath->toolTip().isEmpty());
        ui.filePath->setFocus();
        // Puts the cursor at the end without selecting, so that "x" is added to the path and does
        // not replace it. The path then ends in "root.wavx", which does not exist, and Backspace
        // restores the good one.
        ui.filePath->end(false);
        QTest::keyClicks(ui.filePath, QStringLiteral("x"));
        QCOMPARE(ui.filePath->toolTip(), QStringLiteral("The wave file is missing: ") + ui.filePath->text());
        QVERIFY(!ui.filePath->styleSheet().isEmpty());
        QTest::keyClick(ui.filePath, Qt::Key_Backspace);
        QVERIFY(ui.filePath->toolTip().isEmpty());
    }

    void addsANodeWithThePopUpMenuAndAChosenFile() {
        OptionsRig r;
        // Sets the menu's items for the tree item with this number without popping the menu up,
        // which would wait for a user.
        r.dlg->PrepareTreeMenu(0);
        QVERIFY(r.dlg->MenuAdd()->isEnabled());
        QVERIFY(!r.dlg->MenuCancel()->isEnabled());
        r.dlg->MenuAdd()->trigger();
        QTreeWidgetItem* pending = r.ui().tree->currentItem();
        QCOMPARE(pending->text(0), QStringLiteral("Please input the information of the item"));
        QCOMPARE(pending->parent(), r.ui().tree->topLevelItem(0));
        QCOMPARE(r.ui().upperLevel->text(), QStringLiteral("0"));
        QVERIFY(r.ui().pos->isEnabled());
        // The root is 0 and its two children are 1 and 2, so the unfinished node is 3. While it is
        // pending, it can be cancelled but no further one added.
        r.dlg->PrepareTreeMenu(3);
        QVERIFY(!r.dlg->MenuAdd()->isEnabled());
        QVERIFY(r.dlg->MenuCancel()->isEnabled());
        // The list counts from 0 and the keys from 1, so entry 4 is key 5.
        emit r.ui().pos->activated(4); // "5"
        r.chosen = QString::fromStdString(r.Wave("new"));
        r.Click(r.ui().filePathBrowse);
        QCOMPARE(r.filters, (QStringList{"Wave File (*.wav)"}));
        QTreeWidgetItem* root = r.ui().tree->topLevelItem(0);
        QCOMPARE(root->childCount(), 3);
        // The node is finished once it has both key and file. Its text is the key and the file
        // name without folder and ending: "new.wav" at key 5 gives "5 new".
        QCOMPARE(root->child(2)->text(0), QStringLiteral("5 new"));
        // A service node has no children: Add is disabled on it.
        r.ClickTree(2);
        r.dlg->PrepareTreeMenu(2);
        QVERIFY(!r.dlg->MenuAdd()->isEnabled());
    }

    void serviceTypeShowsItsPanelAndPromptFields() {
        OptionsRig r;
        r.rig.console->Config().Write("Rec_Msg_Prompt", "/p/vm.wav");
        r.rig.console->Config().Write("Trainning_Prompt", "/p/quiz.wav");
        r.rig.console->Config().Write("Switches_OVer_Prompt", "/p/switch.wav");
        // For each service: whether the end prompt and the result-sound button are visible, the
        // start prompt expected and the label of the answer field.
        struct Case {
            int service;
            bool end, result;
            QString start, label;
        };
        const std::vector<Case> cases = {{0, false, false, "", "User ID:"},
                                         {1, true, false, "/p/vm.wav", "User ID:"},
                                         {2, false, true, "/p/quiz.wav", "File Path:"},
                                         {3, false, false, "/p/switch.wav", "User ID:"}};
        for (const auto& c : cases) {
            // The node is clicked again for each case, so that the service is set on a selected
            // node whatever the previous case left behind.
            r.ClickTree(1);
            emit r.ui().serviceType->activated(c.service);
            QCOMPARE(r.ui().startPrompt->isVisible(), c.service != 0);
            QCOMPARE(r.ui().endPrompt->isVisible(), c.end);
            QCOMPARE(r.ui().setResultSound->isVisible(), c.result);
            QCOMPARE(r.ui().answerFieldLabel->text(), c.label);
            QCOMPARE(r.ui().answerKey->isVisible(), c.service == 2);
            // Just service 0 leaves the wave path open to editing; with the other three the node
            // stands for a service and not for a file.
            QCOMPARE(r.ui().filePath->isEnabled(), c.service == 0);
            if (c.service != 0)
                QCOMPARE(r.ui().startPrompt->text(), c.start);
        }
        // Checked after service 3, so the heading has gone back from the one the quiz uses for its
        // file paths.
        QCOMPARE(r.ui().answers->headerItem()->text(1), QStringLiteral("ID"));
    }

    // On the quiz panel the topic list keeps four rows and its "Answer"
    // header reads whole; the Ports list needs no sideways scrolling.
    void listsFitTheirPanels() {
        OptionsRig r;
        r.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.dlg.get()));
        r.ClickTree(1);
        emit r.ui().serviceType->activated(2);
        // The panel has just become visible; its layout has to settle before sizes are read.
        QCoreApplication::processEvents();
        QTreeWidget* answers = r.ui().answers;
        const int row = r.dlg->fontMetrics().height();
        QVERIFY(answers->viewport()->height() >= 4 * row);
        QHeaderView* header = answers->header();
        // The right edge of the third column must lie inside the viewport: its start plus its
        // width. The check after it makes sure that the column was not squeezed to get there.
        QVERIFY(header->sectionPosition(2) + header->sectionSize(2) <= answers->viewport()->width());
        QVERIFY(header->sectionSize(2) >= header->fontMetrics().horizontalAdvance(QStringLiteral("Answer")));
        QVERIFY(!r.ui().ports->horizontalScrollBar()->isVisible());
    }

    void answerListTwoPressStatesForUserIdsAndTopics() {
        OptionsRig r;
        auto& ui = r.ui();
        // The first press opens the input field and turns the button into OK, with the other
        // button off; the second press stores the entry and restores the caption. Modify works the
        // same way.
        r.Click(ui.answerAdd);
        QCOMPARE(ui.answerAdd->text(), QStringLiteral("OK"));
        QVERIFY(ui.answerPath->isEnabled());
        QVERIFY(!ui.answerModify->isEnabled());
        QTest::keyClicks(ui.answerPath, "5551234");
        r.Click(ui.answerAdd);
        QCOMPARE(ui.answerAdd->text(), QStringLiteral("Add"));
        QCOMPARE(r.Column(ui.answers, 1), QStringList{"5551234"});
        // Modify needs a chosen row, and adding an entry does not choose it, so the row is clicked
        // first.
        QTest::mouseClick(ui.answers->viewport(), Qt::LeftButton, {},
                          ui.answers->visualItemRect(ui.answers->topLevelItem(0)).center());
        r.Click(ui.answerModify);
        QCOMPARE(ui.answerModify->text(), QStringLiteral("OK"));
        QVERIFY(!ui.answerAdd->isEnabled());
        // Typing inserts at the cursor, so the old number has to go first or the two would run
        // together.
        ui.answerPath->clear();
        QTest::keyClicks(ui.answerPath, "5550000");
        r.Click(ui.answerModify);
        QCOMPARE(r.Column(ui.answers, 1), QStringList{"5550000"});
        QVERIFY(!ui.answerModify->isEnabled());

        // Topics: the quiz panel, a chosen question file and a typed answer.
        r.ClickTree(1);
        emit ui.serviceType->activated(2);
        QCOMPARE(ui.answers->headerItem()->text(1), QStringLiteral("FilePath"));
        r.Click(ui.answerAdd);
        QVERIFY(ui.answerKey->isEnabled());
        r.chosen = QString::fromStdString(r.Wave("q1"));
        r.Click(ui.answerBrowse);
        QCOMPARE(ui.answerPath->text(), r.chosen);
        QTest::keyClicks(ui.answerKey, "4");
        r.Click(ui.answerAdd);
        QCOMPARE(r.Column(ui.answers, 2), QStringList{"4"});
        // Answer and path are stored as one value with nothing between them, the answer first: "4"
        // followed by the full path of q1.wav.
        QCOMPARE(r.Config("Topic_1"), "4" + r.Wave("q1"));
        // No row has been clicked since the topic was added, so Delete has nothing to remove and
        // must say so.
        r.Click(ui.answerDelete);
        QCOMPARE(r.rig.Shown("Please choose the item that you want to delete!"), 1);
    }

    void telDialogWritesTheExtensionAndTheRowShowsIt() {
        OptionsRig r;
        // Row 0 is the Template, so row 3 is port 3, the first FXS port. The item is fetched
        // before the change and read after it, so the row has to be updated in place and not
        // rebuilt.
        QTableWidgetItem* fxs = r.ui().ports->item(3, 2);
        OnNextDialog<ivr::ui::CTelDlg>(r.dlg.get(), [](ivr::ui::CTelDlg& tel) {
            QCOMPARE(tel.Form().tel->text(), QString());
            QTest::keyClicks(tel.Form().tel, "201");
            QTest::mouseClick(tel.Form().ok, Qt::LeftButton);
        });
        emit r.ui().ports->cellDoubleClicked(3, 0);
        QCOMPARE(r.rig.console->Profile().Extension(3), std::string("201"));
        QCOMPARE(fxs->text(), QStringLiteral("201"));
        // An FXS port has an extension and no prompt tree, so selecting its row leaves the tree
        // empty.
        QCOMPARE(r.ui().tree->topLevelItemCount(), 0);
    }

    void resultSoundWritesItsThreeKeys() {
        OptionsRig r;
        r.ClickTree(1);
        emit r.ui().serviceType->activated(2);
        OnNextDialog<ivr::ui::CResultSoundDlg>(r.dlg.get(), [&r](ivr::ui::CResultSoundDlg& sounds) {
            QCOMPARE(sounds.windowTitle(), QStringLiteral("ResultSound"));
            const std::vector<std::pair<QAbstractButton*, const char*>> buttons = {
                {sounds.Form().goodBrowse, "good"},
                {sounds.Form().normalBrowse, "normal"},
                {sounds.Form().failureBrowse, "poor"}};
            for (const auto& [button, name] : buttons) {
                // The dialog gets the rig's chooser from the Options dialog, so each button
                // receives the file named just before it is pressed.
                r.chosen = QString::fromStdString(r.Wave(name));
                QTest::mouseClick(button, Qt::LeftButton);
            }
            // Leaves with Cancel on purpose: the keys are written as each file is chosen, and the
            // checks below expect them to remain.
            QTest::mouseClick(sounds.Form().cancel, Qt::LeftButton);
        });
        r.Click(r.ui().setResultSound);
        QCOMPARE(r.Config("Result_Good"), r.Wave("good"));
        QCOMPARE(r.Config("Result_Normal"), r.Wave("normal"));
        QCOMPARE(r.Config("Result_Failure"), r.Wave("poor"));
    }

    void applyHandsTheTreesToTheConsole() {
        OptionsRig r;
        // A copy and not a reference, so that the comparison below is with the content from before
        // the edit even if the trees are changed in place.
        const ivr::TreeSet before = *r.rig.console->Calls().Trees();
        r.ClickTree(1);
        r.chosen = QString::fromStdString(r.Wave("new"));
        r.Click(r.ui().filePathBrowse);
        QVERIFY(*r.rig.console->Calls().Trees() == before); // not before Apply
        r.Click(r.ui().apply);
        QVERIFY(r.dlg->isVisible());
        // Tree 0 is the Template and tree 1 belongs to port 1, whose row says that it follows the
        // Template. One edit of node 1 must therefore appear in both after Apply.
        QCOMPARE((*r.rig.console->Calls().Trees())[1][1].value, r.Wave("new"));
        QCOMPARE((*r.rig.console->Calls().Trees())[0][1].value, r.Wave("new"));
    }

    void okAppliesAndCloses() {
        OptionsRig r;
        r.Click(r.ui().ok);
        QVERIFY(!r.dlg->isVisible());
        QCOMPARE(r.dlg->result(), int(QDialog::Accepted));
        // OK must close without the question that Cancel asks.
        QVERIFY(r.rig.messages.All().empty());
    }

    void cancelAndEscAskFirst() {
        OptionsRig r;
        r.rig.messages.Answer(ivr::MessageAnswer::Cancel);
        r.Click(r.ui().cancel);
        QVERIFY(r.dlg->isVisible());
        // Return must neither close the dialog nor ask. The count of 2 at the end covers the
        // Cancel button and Esc, so a question raised by Return would make it 3.
        QTest::keyClick(r.dlg.get(), Qt::Key_Return);
        QVERIFY(r.dlg->isVisible());
        r.rig.messages.Answer(ivr::MessageAnswer::Ok);
        // The answer has been changed to agree, so this time the same question lets the dialog
        // close, with Rejected as its result.
        QTest::keyClick(r.dlg.get(), Qt::Key_Escape);
        QVERIFY(!r.dlg->isVisible());
        QCOMPARE(r.dlg->result(), int(QDialog::Rejected));
        QCOMPARE(r.rig.Shown("Are you sure want to cancel?"), 2);
    }
};

QTEST_MAIN(OptionsDlgTest)
#include "options_dlg_test.moc"
