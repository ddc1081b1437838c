// SPDX-License-Identifier: Apache-2.0
// One console per user and program folder: a second start hands over to the
// first (show the window, or write a picture of it) and ends.
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <future>

#include "single_instance.h"
#include "window_rig.h"

using ivr::window::SingleInstance;

namespace {

// Sends `request` from another thread (the first copy answers on this one).
QString AskFromAnotherCopy(const std::string& folder, const QString& request) {
    // Ask blocks its own thread for up to 5000 ms. The lambda may hold references to the arguments
    // because this function does not return before the answer is in.
    auto answer = std::async(std::launch::async, [&] { return SingleInstance::Ask(folder, request, 5000); });
    // Waiting in steps of 1 ms leaves room to run this thread's events between them; a plain
    // blocking wait would keep the first copy from ever answering.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    // No answer becomes a text that is neither "ok" nor begins with "error", so it fails the
    // comparisons of both kinds.
    return answer.get().value_or(QStringLiteral("<no answer>"));
}

} // namespace

// Each slot uses scratch folders of its own, and the folder decides which copies meet, so the
// tests do not find each other's first copy.
class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    // Two objects in one process stand for two copies. The order of construction matters: the one
    // made first for the folder becomes the first copy.
    void theSecondCopyHandsOver() {
        QTemporaryDir home;
        const std::string folder = home.path().toStdString() + "/";
        SingleInstance first(folder);
        SingleInstance second(folder);
        QVERIFY(first.IsFirst());
        QVERIFY(!second.IsFirst());
        QStringList requests;
        first.SetHandler([&](const QString& request) {
            requests << request;
            return QStringLiteral("ok");
        });
        QCOMPARE(AskFromAnotherCopy(folder, "show"), QStringLiteral("ok"));
        // Comparing the whole list also proves that the request was delivered just once.
        QCOMPARE(requests, QStringList{"show"});
    }

    void otherFoldersRunTheirOwnCopy() {
        QTemporaryDir a;
        QTemporaryDir b;
        SingleInstance first(a.path().toStdString() + "/");
        SingleInstance other(b.path().toStdString() + "/");
        QVERIFY(first.IsFirst());
        QVERIFY(other.IsFirst());
        QVERIFY(SingleInstance::ServerName(a.path().toStdString() + "/") !=
                SingleInstance::ServerName(b.path().toStdString() + "/"));
    }

    void noFirstCopyNoAnswer() {
        QTemporaryDir home;
        const std::string folder = home.path().toStdString() + "/";
        // The optional lets the test end the first copy early while its folder still exists.
        std::optional<SingleInstance> first(std::in_place, folder);
        first.reset(); // the first copy ended: nobody listens
        // Ask can run on this thread because there is no handler to serve; it must come back
        // empty, with 200 ms as its limit.
        QVERIFY(!SingleInstance::Ask(folder, "show", 200));
    }

    void showBringsTheWindowBackFromTheNotificationArea() {
        ivr::test::WindowRig rig("OOSS", true);
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        rig.dlg->showMinimized();
        // Minimizing must hide the window altogether, not just iconify it: a window that is only
        // minimized still counts as visible. The hiding takes a turn of the event loop, hence the
        // retry.
        QTRY_VERIFY(!rig.dlg->isVisible());

        SingleInstance first(rig.folder);
        const std::string& folder = rig.folder;
        // The handler runs on the GUI thread, so it may touch the window. It refers to the rig,
        // which is declared earlier and therefore outlives `first`.
        first.SetHandler([&](const QString& request) { return rig.dlg->AnswerRequest(request); });
        QCOMPARE(AskFromAnotherCopy(folder, "show"), QStringLiteral("ok"));
        QVERIFY(rig.dlg->isVisible());
        QVERIFY(!rig.dlg->isMinimized());

        const QString picture = QString::fromStdString(rig.folder) + "window.png";
        QCOMPARE(AskFromAnotherCopy(folder, "screenshot " + picture), QStringLiteral("ok"));
        QImage image(picture);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), rig.dlg->size());
        // A picture that cannot be written and an unknown request both get an error reply, so the
        // asking copy is not left waiting.
        QVERIFY(AskFromAnotherCopy(folder, "screenshot /nonexistent/x.png").startsWith("error"));
        QVERIFY(AskFromAnotherCopy(folder, "dance").startsWith("error"));
    }

    void theProgramStartedTwice() {
        // The real program: the engine finds no card in an empty device folder.
        QTemporaryDir home;
        QTemporaryDir devices;
        QFile trees(home.filePath("LC_IVR.ini"));
        QVERIFY(trees.open(QIODevice::WriteOnly));
        trees.write("[Template] \r\n0=/v/root.wav\r\n");
        trees.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three processes get the same environment, with devices and user settings in scratch
        // folders, so the user's own configuration stays out of the test.
        env.insert("LINECARD_DEVICE_DIR", devices.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(IVRDESK_PATH, {"--home", home.path()});
        QVERIFY(first.waitForStarted());

        QProcess second;
        second.setProcessEnvironment(env);
        const QString picture = home.filePath("shot.png");
        second.start(IVRDESK_PATH, {"--home", home.path(), "--screenshot", picture});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        // The second start prints the picture's path as its output and exits with 0 once it has
        // handed over.
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), picture);
        QVERIFY(!QImage(picture).isNull());

        // The same folder named relative to another working folder.
        QProcess third;
        third.setProcessEnvironment(env);
        // With a home of /tmp/x the third start runs in /tmp and gets just "x". It must resolve
        // that to the full path before it looks for a first copy, or it would stay open as a
        // console of its own.
        third.setWorkingDirectory(QFileInfo(home.path()).path());
        third.start(IVRDESK_PATH, {"--home", QFileInfo(home.path()).fileName()});
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        QFile config(home.filePath("Config.ini"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("CONFIG_FILE_PATH"));
        // Asks the program to end and waits, so that it is gone before the scratch folders are
        // removed.
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
