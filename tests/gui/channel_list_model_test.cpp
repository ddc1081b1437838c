// SPDX-License-Identifier: Apache-2.0
// The list model and the window timers across threads: engine-side changes
// from several threads reach the GUI thread coalesced; timers started from
// another thread tick on the GUI thread and stop at once.
#include <QAbstractItemModelTester>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "channel_list_model.h"
#include "qt_scheduler.h"

using ivr::ChannelTexts;
using ivr::window::ChannelListModel;
using ivr::window::QtScheduler;

namespace {

constexpr int kPorts = 240;
constexpr int kThreads = 4;
constexpr int kChangesPerThread = 5000;
const char* const kStates[] = {"Hangup", "Offhook", "Ringing", "UnKnow"};

// Compares the row count and, for each row, the line status shown in column 2 and the call ID
// given as the tip of column 3. The row count goes first, so that Get(r) is not asked for a row
// the texts lack.
bool ModelMatchesTexts(const ChannelListModel& model, const ChannelTexts& texts) {
    if (model.rowCount() != texts.Rows())
        return false;
    for (int r = 0; r < model.rowCount(); ++r) {
        const auto view = texts.Get(r);
        if (model.data(model.index(r, 2)).toString().toStdString() != view.lineStatus ||
            model.data(model.index(r, 3), Qt::ToolTipRole).toString().toStdString() != view.callId)
            return false;
    }
    return true;
}

// A model observing its texts, checked by Qt's model tester, for one test;
// the observer is taken off again before the model goes.
struct ObservedModel {
    // The members are built before this body runs, so the observer is a complete model. The
    // destructor's body likewise runs before the members go, in the order tester, model, texts.
    ObservedModel() { texts.SetObserver(&model); }
    ~ObservedModel() { texts.SetObserver(nullptr); }
    ObservedModel(const ObservedModel&) = delete;
    ObservedModel& operator=(const ObservedModel&) = delete;

    // Declared ahead of the model because the model is built from a reference to it, and the
    // tester after both for the same reason.
    ChannelTexts texts;
    ChannelListModel model{texts};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class ChannelListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void rowsFollowTheTexts() {
        ObservedModel observed;
        ChannelTexts& texts = observed.texts;
        const ChannelListModel& model = observed.model;
        texts.SetRows({"FXO", "FXS"});
        // SetRows runs on the GUI thread here, and even so the model does not change inside the
        // call; QTRY_COMPARE then runs the event loop that delivers the flush.
        QCOMPARE(model.rowCount(), 0); // not before the GUI thread runs the flush
        QTRY_COMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("FXS"));
        texts.Update(1, [](ivr::ChannelView& v) { v.lineStatus = "Hangup"; });
        QTRY_COMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("Hangup"));
        texts.ClearRows();
        QTRY_COMPARE(model.rowCount(), 0);
    }

    void manyChangesFromManyThreadsGiveOneFlush() {
        ObservedModel observed;
        ChannelTexts& texts = observed.texts;
        const ChannelListModel& model = observed.model;
        texts.SetRows(std::vector<std::string>(kPorts, "FXO"));
        QTRY_COMPARE(model.rowCount(), kPorts);
        // Taken once the rows have arrived, so that the difference checked below counts just the
        // flushes caused by the threads.
        const int before = model.Flushes();

        // 20000 changes while the GUI thread does not run: one flush is queued.
        std::vector<std::thread> engine;
        for (int t = 0; t < kThreads; ++t)
            engine.emplace_back([&texts, t] {
                for (int i = 0; i < kChangesPerThread; ++i) {
                    // 7 and 240 have no common factor, so each thread visits all 240 rows in 240
                    // steps. Thread 1 starts at row 61 and at i = 30 is at (210 + 61) % 240 = 31.
                    const int c = (i * 7 + t * 61) % kPorts;
                    texts.Update(c, [&](ivr::ChannelView& v) {
                        v.lineStatus = kStates[(i + t) % 4];
                        v.callId = std::to_string(i);
                    });
                }
            });
        for (auto& th : engine)
            th.join();
        // The join above runs no events, so what the threads queued is still waiting. Exactly one
        // flush must then carry the last texts of all rows, which the comparison after it checks.
        QCoreApplication::processEvents();
        QCOMPARE(model.Flushes(), before + 1);
        QVERIFY(ModelMatchesTexts(model, texts));
    }

    void changesWhileTheGuiThreadRunsAllArrive() {
        ObservedModel observed;
        ChannelTexts& texts = observed.texts;
        const ChannelListModel& model = observed.model;
        texts.SetRows(std::vector<std::string>(kPorts, "FXO"));
        std::atomic<int> running{kThreads};
        std::vector<std::thread> engine;
        for (int t = 0; t < kThreads; ++t)
            engine.emplace_back([&texts, &running, t] {
                // The threads start 60 rows apart, at 0, 60, 120 and 180, and walk on row by row,
                // so they write to all parts of the list while it is being flushed.
                for (int i = 0; i < kChangesPerThread; ++i)
                    texts.Update((i + t * 60) % kPorts,
                                 [&](ivr::ChannelView& v) { v.lineStatus = kStates[(i * 3 + t) % 4]; });
                --running;
            });
        // Flushes and updates overlap here. A last change may still be queued when the count
        // reaches zero, which is why the final check is retried and not made once.
        while (running > 0)
            QCoreApplication::processEvents();
        for (auto& th : engine)
            th.join();
        QTRY_VERIFY(ModelMatchesTexts(model, texts));
    }

    void timersTickOnTheGuiThreadAndStop() {
        QtScheduler scheduler;
        std::vector<int> ticks;
        bool onGuiThread = true;
        scheduler.SetTickHandler([&](int channel) {
            // Stays false after a single tick on a wrong thread. The variables the handler writes
            // need no lock as long as it runs on the thread that reads them.
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            ticks.push_back(channel);
        });
        // The starting thread has ended before the first tick is awaited, so the timer must not
        // depend on that thread or its event loop.
        std::thread player([&] { scheduler.StartTimer(5); });
        player.join();
        QTRY_VERIFY(ticks.size() >= 2);
        QVERIFY(onGuiThread);
        for (int c : ticks)
            QCOMPARE(c, 5);
        QVERIFY(scheduler.Running(5));

        scheduler.StopTimer(5);
        QVERIFY(!scheduler.Running(5));
        // No events run between StopTimer and this line, so a tick left in the queue would show up
        // as a larger count after the wait.
        const auto seen = ticks.size();
        QTest::qWait(150); // three periods
        QCOMPARE(ticks.size(), seen);
    }

    void aStopFromAnotherThreadWinsOverAnEarlierStart() {
        QtScheduler scheduler;
        int ticks = 0;
        scheduler.SetTickHandler([&](int) { ++ticks; });
        // Start and stop are both done before the GUI thread handles events again. Whatever the
        // start left queued must then not bring the timer back.
        std::thread other([&] {
            scheduler.StartTimer(3);
            scheduler.StopTimer(3);
            scheduler.StartTimer(300); // out of range: ignored
        });
        other.join();
        QTest::qWait(150);
        QCOMPARE(ticks, 0);
        QVERIFY(!scheduler.Running(3));
    }
};

QTEST_MAIN(ChannelListModelTest)
#include "channel_list_model_test.moc"
