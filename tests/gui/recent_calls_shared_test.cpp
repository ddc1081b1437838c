// SPDX-License-Identifier: Apache-2.0
// The "Recent calls" pane over a call log that several servers share, on a
// scratch PostgreSQL cluster: another server's calls and its heard marks
// appear without a call of this console, read off the GUI thread.
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTest>

#include "call_log_writer.h"
#include "pg_cluster.h"
#include "recent_calls_model.h"

using ivr::window::RecentCallsModel;

namespace {

ivr::CallRecord Call(int line, const std::string& number, const std::string& message) {
    ivr::CallRecord r;
    r.line = line;
    r.callerNumber = number;
    r.answerUtcMs = 1798632000000 + line;
    r.endUtcMs = r.answerUtcMs + 10000;
    if (!message.empty())
        r.voiceMailFiles = {message};
    r.ending = ivr::kEndFarEnd;
    return r;
}

} // namespace

class RecentCallsSharedTest : public QObject {
    Q_OBJECT

  private slots:
    void otherServersCallsAndMarksAppear() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        ::chmod(scratch.path().toLocal8Bit().constData(),
                0755); // the database server runs as nobody under root
        const std::string folder = scratch.path().toStdString() + "/";
        ivr::test::PgCluster cluster(folder + "pg");
        if (cluster.Status() == ivr::test::kPgSkipped)
            QSKIP("no PostgreSQL server programs (package postgresql)");
        QCOMPARE(cluster.Status(), 0);
        const auto quiet = [](const std::string&) {};
        // The model outlives the writers, whose threads tell it.
        RecentCallsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ivr::CallLogWriter here(cluster.Writer(folder, "ivr-a"), quiet);
        ivr::CallLogWriter other(cluster.Writer(folder, "ivr-b"), quiet);
        here.SetObserver(&model);
        model.Attach(&here);
        QCOMPARE(model.rowCount(), 0);

        // A call without a message: nothing but the shared refresh tells the pane.
        other.CallEnded(Call(2, "5559876", ""));
        QTRY_COMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, RecentCallsModel::Caller)).toString(), QStringLiteral("5559876"));
        QCOMPARE(model.data(model.index(0, RecentCallsModel::Line)).toInt(), 2);

        // A message left there, then heard there; then a call of this server comes first.
        const std::string message = folder + "messages/5550000@ivr-b1230120000.wav";
        other.CallEnded(Call(3, "5550000", message));
        QTRY_COMPARE(model.NewMessages(), 1);
        QCOMPARE(model.rowCount(), 2);
        other.MessageSeen(message);
        QTRY_COMPARE(model.NewMessages(), 0);
        here.CallEnded(Call(1, "5551234", ""));
        QTRY_COMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(0, RecentCallsModel::Caller)).toString(), QStringLiteral("5551234"));
        model.Attach(nullptr);
    }
};

QTEST_MAIN(RecentCallsSharedTest)
#include "recent_calls_shared_test.moc"
