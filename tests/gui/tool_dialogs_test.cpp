// SPDX-License-Identifier: Apache-2.0
// The Recording Messages and Record Operation dialogs on the offscreen
// platform, over a console on the fake engine ("OOSS": sets on channels 2
// and 3): their lists, buttons, pickers and timer, with the message sink
// answering.
#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "accessibility_gaps.h"
#include "port_directory.h"
#include "rec_messages_dlg.h"
#include "record_operation_dlg.h"
#include "tool_fakes.h"
#include "tool_texts.h"
#include "ui_rec_messages_dlg.h"
#include "ui_record_operation_dlg.h"
#include "window_rig.h"

using ivr::test::WindowRig;
namespace tools = ivr::tools;

namespace {

// A desktop that answers the pickers with preset paths and records URLs.
struct TestDesktop {
    // What the folder picker returns; an empty string stands for a cancelled picker.
    QString folder;
    QString file;
    QList<QUrl> opened;
    QStringList asked;   // picker titles and filters
    QStringList startIn; // where the folder pickers started
    // The callbacks hold a pointer to this object and read the presets at each call. A test can
    // therefore change `folder` or `file` between two clicks, but the object must outlive the
    // dialog and must not be moved.
    tools::ToolDesktop Desktop() {
        return {[this](QWidget*, const QString& title, const QString& start) {
                    asked << title;
                    startIn << start;
                    return folder;
                },
                [this](QWidget*, const QString& filter) {
                    asked << filter;
                    return file;
                },
                [this](const QUrl& url) {
                    opened << url;
                    return true;
                }};
    }
};

// Reads through the view's own model, so rows and columns are those the user sees.
QString Cell(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
}

// Adds the row to the selection without clearing it: calls for rows 0 and 1 leave both selected.
// The Rows flag widens the one index to the whole row.
void SelectRow(QTableView* view, int row) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Both dialogs over the rig's console.
struct ToolsRig : WindowRig {
    // The base has built the console and the members below are set before this body runs, so the
    // folder names are ready. The files and settings must be in place before a test builds its
    // model, which takes its first list from them.
    ToolsRig() {
        Put("messages/55512340502140307.wav", "a");
        Put("messages/55598760503091044.wav", "b");
        console->Config().Write(ivr::config_key::kMessagesPath, messageFolder);
        console->Config().Write(ivr::config_key::kRecordsPath, File("prompts/"));
    }
    // The set of channel c is lifted (event 7) or hung up (event 6).
    void Lift(int c) { Raise(EVT_FXS_OFFHOOK, c, 0); }
    // Neither event is drained here; the tests wait until the list of sets shows the new state.
    void HangUp(int c) { Raise(EVT_FXS_ONHOOK, c, 0); }
    // What the fake audio port of channel c was told, oldest first. Tests call ClearCalls before a
    // step so that the list holds that step's calls and not earlier ones.
    std::vector<std::string> Calls(int c) { return engine.Audio(c).Calls(); }

    // A file in the program folder, made with its folders.
    std::string File(const std::string& name) const { return folder + name; }
    // The temporary stream closes at the end of the statement, so the text is written out when Put
    // returns. An existing file is replaced.
    void Put(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
        std::ofstream(File(name), std::ios::binary) << text;
    }

    // The trailing slash matters: file names are appended directly, and the dialog's path field is
    // compared with this exact text.
    std::string messageFolder = File("messages/");
    tools::ConsolePorts ports{console->Calls()};
    ivr::test::FakeTrash trash;
    TestDesktop desktop;
};

} // namespace

// Every slot builds a fresh rig, then a model over it, then the dialog over the model. Locals are
// destroyed in reverse, so the dialog goes before the model and desktop it uses.
class ToolDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Checks the messages dialog as it first appears, before any click: headers, column widths,
    // rows and path.
    void messagesDialogShowsItsListsAndFolder() {
        ToolsRig rig;
        tools::RecMessagesModel model({rig.ports, rig.console->Config(), rig.messages, rig.trash});
        tools::CRecMessagesDlg dlg(model, rig.desktop.Desktop());
        auto& ui = dlg.Form();
        // Checks the list model's consistency for as long as the dialog is open.
        QAbstractItemModelTester tester(ui.messageList->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Recording Messages"));
        QVERIFY(!dlg.windowIcon().isNull());
        const QStringList headers{"NO.", "Tel Number", "Time of the message", "The speech message document"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(ui.messageList->model()->headerData(i, Qt::Horizontal).toString(), headers[i]);
        // Widths are integer fractions of the visible area. For a viewport of 600 the first column
        // is 600 / 12 = 50, the last at least 600 * 5 / 13 = 230, and the state column of the
        // other list 600 * 19 / 24 = 475.
        const int width = ui.messageList->viewport()->width();
        QCOMPARE(ui.messageList->columnWidth(0), width / 12);
        QVERIFY(ui.messageList->columnWidth(3) >= width * 5 / 13); // the last column fills the rest
        QCOMPARE(ui.fxsList->columnWidth(1), ui.fxsList->viewport()->width() * 19 / 24);
        QCOMPARE(ui.messageList->model()->rowCount(), 2);
        QCOMPARE(Cell(ui.messageList, 1, 0), QStringLiteral("2"));
        // Number and time both come from the file name: in 55598760503091044 the last ten digits,
        // 0503091044, give 05/03 09:10:44, and the digits before them are the number 5559876.
        QCOMPARE(Cell(ui.messageList, 1, 1), QStringLiteral("5559876"));
        QCOMPARE(Cell(ui.messageList, 1, 2), QStringLiteral("05/03  09:10:44"));
        QCOMPARE(Cell(ui.messageList, 1, 3), QStringLiteral("55598760503091044.wav"));
        QCOMPARE(ui.fxsList->model()->rowCount(), 2);
        // Only the two sets are listed, not the outside lines. Channels count from 0 and the list
        // from 1, so row 0 is channel 2 and shows "3".
        QCOMPARE(Cell(ui.fxsList, 0, 0), QStringLiteral("3"));
        QCOMPARE(Cell(ui.fxsList, 1, 1), QStringLiteral("Hangup"));
        QCOMPARE(ui.pathValue->text(), QString::fromStdString(rig.messageFolder));
        // The list of sets is refreshed by this timer, every 10 ms, which is why the other tests
        // wait for a state to appear.
        QCOMPARE(dlg.FxsList().Timer().interval(), 10);
    }

    // Both tools speak to a screen reader and a keyboard: every input named,
    // fields with their labels as buddies, each list one Tab stop; a Close
    // button closes them.
    void toolDialogsAreAccessibleAndClose() {
        ToolsRig rig;
        tools::RecMessagesModel messages({rig.ports, rig.console->Config(), rig.messages, rig.trash});
        tools::CRecMessagesDlg messagesDlg(messages, rig.desktop.Desktop());
        tools::RecordOperationModel record({rig.ports, rig.console->Config(), rig.messages});
        tools::CRecordOperationDlg recordDlg(record, rig.desktop.Desktop());
        // The casts give both elements one type, which the braced list needs for its element type
        // to be deduced.
        for (QDialog* dlg : {static_cast<QDialog*>(&messagesDlg), static_cast<QDialog*>(&recordDlg)}) {
            const QStringList gaps = ivr::test::AccessibilityGaps(*dlg);
            // Joins the gaps into the failure message, so one run names all of them for the
            // dialog.
            QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(QStringLiteral("; "))));
            dlg->show();
            // Looked up by object name because the two dialogs have different form classes; both
            // must keep a button called closeButton.
            auto* close = dlg->findChild<QPushButton*>(QStringLiteral("closeButton"));
            QVERIFY(close);
            close->click();
            QVERIFY(!dlg->isVisible());
        }
    }

    // Follows one message through refusal, play, pause, resume and hang-up, judging each step by
    // the calls that reach the audio port.
    void messagesPlayPauseAndHangUp() {
        ToolsRig rig;
        tools::RecMessagesModel model({rig.ports, rig.console->Config(), rig.messages, rig.trash});
        tools::CRecMessagesDlg dlg(model, rig.desktop.Desktop());
        auto& ui = dlg.Form();
        dlg.show();
        // Nothing is selected yet, so the click must only bring up a message; Shown counts how
        // often that text was displayed.
        ui.playButton->click();
        QCOMPARE(rig.Shown(tools::kChoosePlay), 1);
        SelectRow(ui.messageList, 0);
        SelectRow(ui.fxsList, 0);
        ui.playButton->click(); // the set is still on-hook
        QCOMPARE(rig.Shown(tools::kOffhookFirst), 1);

        rig.Lift(2);
        // Play depends on the state of the set, so the test waits until the list has noticed the
        // lifted handset before it clicks again.
        QTRY_COMPARE(Cell(ui.fxsList, 0, 1), QStringLiteral("Offhook"));
        rig.engine.Audio(2).ClearCalls();
        ui.playButton->click();
        const std::string path = rig.messageFolder + "55512340502140307.wav";
        // The order is part of the check: the file is loaded, then placed at its start, then
        // played.
        QCOMPARE(rig.Calls(2), (std::vector<std::string>{"LoadWaveFile " + path, "SeekTo 0", "Play"}));
        // The position is set by hand. Pause must remember 2020, and the next Play must seek there
        // instead of to 0.
        rig.engine.Audio(2).SetPosition(2020);
        ui.pauseButton->click();
        QCOMPARE(model.Fxs().PausePos(2), 2020u);
        ui.playButton->click();
        QCOMPARE(rig.Calls(2).back(), std::string("Play"));
        // The seek is looked for just before the final Play, so calls made by the pause itself do
        // not matter.
        QCOMPARE(rig.Calls(2)[rig.Calls(2).size() - 2], std::string("SeekTo 2020"));

        // Hanging up the set stops its port at the next timer period.
        rig.engine.Audio(2).ClearCalls();
        rig.HangUp(2);
        QTRY_COMPARE(Cell(ui.fxsList, 0, 1), QStringLiteral("Hangup"));
        QVERIFY(!rig.Calls(2).empty());
        // Only the first call is pinned: Stop must come before anything else the hang-up causes.
        QCOMPARE(rig.Calls(2).front(), std::string("Stop"));
    }

    // Covers the actions on the folder itself: deleting, opening it on the desktop and choosing
    // another.
    void messagesDeleteBrowseAndFolder() {
        ToolsRig rig;
        tools::RecMessagesModel model({rig.ports, rig.console->Config(), rig.messages, rig.trash});
        tools::CRecMessagesDlg dlg(model, rig.desktop.Desktop());
        auto& ui = dlg.Form();
        dlg.show();
        ui.deleteButton->click();
        QCOMPARE(rig.Shown(tools::kChooseDelete), 1);
        // Both rows are deleted by one click, so removing the first must not make the model lose
        // track of the second.
        SelectRow(ui.messageList, 0);
        SelectRow(ui.messageList, 1);
        ui.deleteButton->click();
        // The files go to the fake trash, which records them, so nothing reaches the user's real
        // one.
        QCOMPARE(rig.trash.Moved().size(), std::size_t{2});
        QCOMPARE(ui.messageList->model()->rowCount(), 0);

        ui.browseButton->click();
        QCOMPARE(rig.desktop.opened,
                 QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(rig.messageFolder))});

        rig.Put("other/01020304050607.wav", "c");
        // The picker returns a path without a final slash; the dialog must add it, since the
        // setting is later joined directly with file names. "other" is thus stored and shown as
        // "other/".
        rig.desktop.folder = QString::fromStdString(rig.File("other"));
        ui.pathButton->click();
        QCOMPARE(ui.pathValue->text(), QString::fromStdString(rig.File("other/")));
        QCOMPARE(rig.console->Config().Read(ivr::config_key::kMessagesPath), rig.File("other/"));
        // The list is read again from the new folder, which holds one file.
        QCOMPARE(ui.messageList->model()->rowCount(), 1);
        // Cancelled picker: nothing changes.
        rig.desktop.folder.clear();
        ui.pathButton->click();
        QCOMPARE(rig.console->Config().Read(ivr::config_key::kMessagesPath), rig.File("other/"));
        // The picker starts in the folder configured at the time.
        QCOMPARE(rig.desktop.startIn, (QStringList{QString::fromStdString(rig.messageFolder),
                                                   QString::fromStdString(rig.File("other/"))}));
    }

    // Takes the recording dialog from its refusals through a recording and a playback to a new
    // folder.
    void recordDialogRecPlayAndPickers() {
        ToolsRig rig;
        tools::RecordOperationModel model({rig.ports, rig.console->Config(), rig.messages});
        tools::CRecordOperationDlg dlg(model, rig.desktop.Desktop());
        auto& ui = dlg.Form();
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Record Operation"));
        QCOMPARE(ui.recordGroup->title(), QStringLiteral("Audio Record"));
        QCOMPARE(ui.playGroup->title(), QStringLiteral("Audio Play"));
        QCOMPARE(ui.pathValue->text(), QString::fromStdString(rig.File("prompts/")));
        // With no name typed and no file chosen, both buttons must ask for input and start
        // nothing.
        ui.recButton->click();
        QCOMPARE(rig.Shown(tools::kInputName), 1);
        ui.playButton->click();
        QCOMPARE(rig.Shown(tools::kChoosePlay), 1);

        rig.Lift(3);
        // Row 1 is channel 3, the second set.
        SelectRow(ui.fxsList, 1);
        QTRY_COMPARE(Cell(ui.fxsList, 1, 1), QStringLiteral("Offhook"));
        rig.engine.Audio(3).ClearCalls();
        ui.recName->setText(QStringLiteral("greeting"));
        ui.recButton->click();
        // The audio goes to a temporary name with a leading dot and the ending .part, while
        // Recording already reports the final name. An unfinished recording therefore does not
        // carry the name of a finished prompt.
        QCOMPARE(rig.Calls(3),
                 (std::vector<std::string>{"SaveToWaveFile " + rig.File("prompts/.greeting.wav.4.part"),
                                           "RecStart"}));
        QCOMPARE(model.Recording(3), rig.File("prompts/greeting.wav"));
        ui.finishButton->click();
        QCOMPARE(rig.Calls(3).back(), std::string("RecStop"));
        // An empty name means that the channel is no longer recording.
        QCOMPARE(model.Recording(3), std::string());

        rig.desktop.file = QStringLiteral("/x/p.wav");
        ui.playFileButton->click();
        QCOMPARE(ui.playFile->text(), QStringLiteral("/x/p.wav"));
        ui.playButton->click();
        // The call before the last is the seek, so a newly chosen file starts at 0.
        QCOMPARE(rig.Calls(3)[rig.Calls(3).size() - 2], std::string("SeekTo 0"));

        rig.desktop.folder = QString::fromStdString(rig.File("new"));
        ui.pathButton->click();
        QCOMPARE(ui.pathValue->text(), QString::fromStdString(rig.File("new/")));
        QCOMPARE(rig.console->Config().Read(ivr::config_key::kRecordsPath), rig.File("new/"));
        // The pickers were asked in this order, file first and folder second; the two earlier
        // refusals opened none.
        QCOMPARE(rig.desktop.asked, (QStringList{"Wave File (*.wav)", "Please choose the path:"}));
        // Only the folder picker records a start, and it must be the folder that was set before
        // the change.
        QCOMPARE(rig.desktop.startIn, QStringList{QString::fromStdString(rig.File("prompts/"))});
    }

    // Goes through the main window's request handler, the way another copy would ask, instead of
    // building the dialogs directly.
    void mainWindowOpensAndPicturesTheDialogs() {
        ToolsRig rig;
        auto& ui = rig.dlg->Form();
        QVERIFY(ui.actionMessages->isEnabled());
        QVERIFY(ui.actionRecord->isEnabled());
        for (const char* kind : {"messages", "record"}) {
            const QString picture = QString::fromStdString(rig.File(std::string(kind) + ".png"));
            QCOMPARE(
                rig.dlg->AnswerRequest(QStringLiteral("screenshot-%1 %2").arg(QLatin1String(kind), picture)),
                QStringLiteral("ok"));
            // The size of a file that does not exist is 0, so this also proves that the picture
            // was written.
            QVERIFY(QFileInfo(picture).size() > 0);
        }
        // Closing the dialog stopped nothing it did not start, and left no window.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(ToolDialogsTest)
#include "config_keys.h"
#include "tool_dialogs_test.moc"
