// SPDX-License-Identifier: Apache-2.0
// The "Recent calls" pane and the status bar of the operator window: each
// finished call appears at the top with its time, line, caller, duration,
// path and outcome; the status bar counts lines in a call and new messages.
#include <QAbstractItemModelTester>
#include <QTest>

#include "config_file.h"
#include "window_rig.h"

using ivr::test::WindowRig;

namespace {

// The tests walk this tree by keys: "0" is the root, '1' leads to a second prompt and '3' to the
// node that records a message.
constexpr const char* kTree = "[Template] \r\n0=/v/root.wav\r\n1=/v/one.wav\r\n3=Recording_Message\r\n";

// Reads the display text a view would show. A missing row or value becomes an empty string, so the
// comparison fails instead of the access.
QString Cell(WindowRig& rig, int row, int column) {
    auto& model = rig.dlg->RecentCalls();
    return model.data(model.index(row, column)).toString();
}

// The caller's number and name must arrive between the ringing and the off-hook event. Channels
// count from 0 while the pane's Line column counts from 1, so channel 1 appears as "2".
void Answer(WindowRig& rig, int channel, const char* number, const char* name) {
    rig.Raise(EVT_LINE_STATE, channel, LC_LINE_RINGING);
    rig.RaiseCallerId(channel, number, name, "12300800");
    rig.Raise(EVT_LINE_STATE, channel, LC_LINE_OFFHOOK);
    rig.Drain();
}

// The cast to uint8_t keeps a char with its high bit set from turning into a negative value.
void Key(WindowRig& rig, int channel, char key) {
    rig.Raise(EVT_DTMF, channel, static_cast<uint8_t>(key));
    rig.Drain();
}

// A busy tone is how the far party's hang-up is heard; the pane words it "caller hung up", whereas
// a line that goes idle gives "far end".
void Busy(WindowRig& rig, int channel) {
    rig.Raise(EVT_TONE, channel, LC_TONE_BUSY);
    rig.Drain();
}

} // namespace

// Every slot builds its own rig, so neither test depends on calls left by the other.
class RecentCallsTest : public QObject {
    Q_OBJECT

  private slots:
    void finishedCallsAppearNewestFirst() {
        WindowRig rig("OOSS", false, false, kTree);
        // Watches the model while rows are inserted and fails the test if its signals and row
        // counts disagree.
        QAbstractItemModelTester tester(&rig.dlg->RecentCalls(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rig.dlg->Form().recentBox->title(), QStringLiteral("Recent calls"));
        // The name carries a raw escape character, which the pane must show as the visible text
        // \x1B.
        Answer(rig, 0, "5551234", "Ann\x1b[2J");
        Key(rig, 0, '1');
        // The rig's clock moves only by hand here: 65000 ms is 65 s, shown as "1:05".
        rig.clock.AdvanceUtc(65000);
        Busy(rig, 0);
        // The row may come after Drain returns, so the check is repeated while events run. Waiting
        // here also settles that this call is logged before the next one.
        QTRY_COMPARE(rig.dlg->RecentCalls().rowCount(), 1);
        Answer(rig, 1, "5559876", "");
        rig.clock.AdvanceUtc(5000);
        rig.Raise(EVT_LINE_STATE, 1, LC_LINE_IDLE);
        rig.Drain();
        QTRY_COMPARE(rig.dlg->RecentCalls().rowCount(), 2);

        QCOMPARE(Cell(rig, 0, ivr::window::RecentCallsModel::Line), QStringLiteral("2"));
        QCOMPARE(Cell(rig, 0, ivr::window::RecentCallsModel::Caller), QStringLiteral("5559876"));
        QCOMPARE(Cell(rig, 0, ivr::window::RecentCallsModel::Outcome), QStringLiteral("far end"));
        QCOMPARE(Cell(rig, 1, ivr::window::RecentCallsModel::Caller), QStringLiteral("5551234 Ann\\x1B[2J"));
        QCOMPARE(Cell(rig, 1, ivr::window::RecentCallsModel::Duration), QStringLiteral("1:05"));
        QCOMPARE(Cell(rig, 1, ivr::window::RecentCallsModel::Path), QStringLiteral("0 1"));
        QCOMPARE(Cell(rig, 1, ivr::window::RecentCallsModel::Outcome), QStringLiteral("caller hung up"));
        QVERIFY(Cell(rig, 1, ivr::window::RecentCallsModel::Time).startsWith(QStringLiteral("2026-12-30")));
    }

    void statusBarCountsCallsAndNewMessages() {
        WindowRig rig("OOSS", false, false, kTree);
        ivr::ConfigFile(rig.folder)
            .Write("REC_MSG_SAVE_PATH", rig.folder + "msgs/"); // not the current folder
        rig.dlg->show();
        Answer(rig, 0, "5551234", "Ann");
        QTRY_VERIFY(rig.dlg->StatusLine().text().contains(QStringLiteral("Lines in a call: 1")));
        // '3' enters the recording node, so this call leaves a message file behind.
        Key(rig, 0, '3');
        Key(rig, 0, '9');
        Key(rig, 0, '#');
        Busy(rig, 0);
        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_IDLE); // the console put the line on-hook
        rig.Drain();
        QTRY_COMPARE(rig.dlg->StatusLine().text(),
                     QStringLiteral("Lines in a call: 0    Messages waiting: 1"));
        QCOMPARE(ivr::window::TrayTip(1), QStringLiteral("IVR - 1 new message"));
        QCOMPARE(ivr::window::TrayTip(0), QStringLiteral("IVR"));
        const auto recent = rig.console->CallLog()->Recent();
        QCOMPARE(recent.size(), std::size_t{1});
        // The mark is set on the log and not through the window, so the status bar must learn of
        // it from the log. The size check above returns on failure, which keeps recent[0] valid.
        rig.console->CallLog()->MessageSeen(recent[0].record.voiceMailFiles.at(0));
        QTRY_COMPARE(rig.dlg->StatusLine().text(),
                     QStringLiteral("Lines in a call: 0    Messages waiting: 0"));
    }
};

QTEST_MAIN(RecentCallsTest)
#include "recent_calls_test.moc"
