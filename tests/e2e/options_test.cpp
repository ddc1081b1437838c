// SPDX-License-Identifier: Apache-2.0
// The Options dialog in the window on the real engine over linecard-sim: the
// operator gives port 1 a new node 6 under the root with a new prompt and
// applies. A new call on line 1 that presses 6 hears the new prompt; a call
// that was already in progress on line 2 keeps the old tree (6 leads nowhere);
// after a restart of ivrdesk (--headless) the tree is the same. An extension
// number typed in the Tel dialog is rung by a transfer and gets message
// waiting at once, without a restart.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <utility>

#include "console_options_host.h"
#include "fake_messages.h"
#include "headless_sinks.h"
#include "installation.h"
#include "ivr_dlg.h"
#include "linecard_port.h"
#include "options_dlg.h"
#include "qt_scheduler.h"
#include "tel_dlg.h"
#include "ui_options_dlg.h"
#include "ui_tel_dlg.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The environment that points this process at the rig: the engine finds the
// simulated cards and the console its settings there; Qt draws offscreen.
struct RigEnvironment {
    explicit RigEnvironment(Rig& rig) {
        const std::pair<const char*, std::string> variables[] = {{"LINECARD_DEVICE_DIR", rig.DeviceDir()},
                                                                 {"XDG_CONFIG_HOME", rig.ConfigHome()},
                                                                 {"QT_QPA_PLATFORM", "offscreen"}};
        for (const auto& [variable, value] : variables)
            setenv(variable, value.c_str(), 1);
    }
};

// The window's application in this process, started after its environment.
class WindowApplication : RigEnvironment {
  public:
    explicit WindowApplication(Rig& rig) : RigEnvironment(rig) {}

  private:
    int argc_ = 1;
    char name_[17] = "e2e_options_test";
    char* argv_[2] = {name_, nullptr};
    QApplication app_{argc_, argv_};
};

// The console with its window in this process (the real engine and timers).
struct WindowConsole {
    explicit WindowConsole(Rig& rig)
        : console(ivr::IvrConsole::Deps{engine, scheduler, clock, messages, rig.Home(),
                                        rig.ConfigHome() + "/ivrdesk/ivrdesk.ini"}),
          dlg(console, messages, ivr::window::WindowOptions{rig.Home(), false, true}) {
        dlg.Initialise();
    }
    ~WindowConsole() {
        console.Close();
        console.StopWorkers();
    }
    // The prompt now playing on 0-based channel c has ended (the window's
    // timers run while this waits).
    bool WaitPromptEnd(int c, const std::string& file) {
        return QTest::qWaitFor(
            [&] {
                return console.Calls().Inspect(c, [&](const ivr::ChannelCall& call) {
                    return call.current.file == file && call.endSeen;
                });
            },
            15000);
    }

    ivr::LinecardEngine engine;
    ivr::window::QtScheduler scheduler;
    ivr::SystemClock clock;
    ivr::test::FakeMessages messages;
    ivr::IvrConsole console;
    ivr::window::CIvrDlg dlg;
};

TEST(EndToEndOptions, ApplyServesTheNextCallKeepsTheRunningOneAndSurvivesARestart) {
    Rig rig;
    Install(rig);
    const Prompt& added = rig.AddPrompt("n6", 3220, 300, WaveKind::Pcm8k);
    ASSERT_TRUE(rig.StartSim({"OOOOOOOO"}));
    WindowApplication app(rig);
    {
        WindowConsole desk(rig);
        ASSERT_TRUE(desk.console.IsOpen()) << rig.Report();

        // A call on line 2 that is in progress while the operator applies.
        ASSERT_TRUE(rig.Call(2, kListedCaller, "before"));
        ASSERT_TRUE(desk.WaitPromptEnd(1, rig.P("root").path)) << rig.Report();

        ivr::ConsoleOptionsHost host(desk.console);
        ivr::ui::COptionsDlg options(
            {host, desk.console.Config(), desk.console.Profile(), desk.messages,
             [&](QWidget*, const QString&) { return QString::fromStdString(added.path); }});
        options.show();
        // Port 1 (row 1) shows its tree; a new child of the root, key 6, with the new prompt.
        emit options.Form().ports->cellClicked(1, 0);
        options.PrepareTreeMenu(0);
        options.MenuAdd()->trigger();
        emit options.Form().pos->activated(5);
        QTest::mouseClick(options.Form().filePathBrowse, Qt::LeftButton);
        QTest::mouseClick(options.Form().apply, Qt::LeftButton);
        ASSERT_TRUE(desk.messages.All().empty()) << desk.messages.All().front().text;

        ASSERT_TRUE(rig.Call(1, kListedCaller, "after"));
        ASSERT_TRUE(desk.WaitPromptEnd(0, rig.P("root").path)) << rig.Report();
        rig.Press(1, "6");
        ASSERT_TRUE(desk.WaitPromptEnd(0, added.path)) << rig.Report();
        rig.Press(2, "6");
        ASSERT_TRUE(desk.WaitPromptEnd(1, rig.P("error").path)) << rig.Report();

        const auto after = rig.Analyse(rig.StopListening(1, "after"));
        EXPECT_EQ(Rig::Names(after), (std::vector<std::string>{"root", "n6"})) << Rig::Describe(after);
        const auto before = rig.Analyse(rig.StopListening(2, "before"));
        EXPECT_EQ(Rig::Names(before), (std::vector<std::string>{"root", "error"})) << Rig::Describe(before);
        ASSERT_TRUE(rig.Ok("hangup 1"));
        ASSERT_TRUE(rig.Ok("hangup 2"));
    }

    // The restarted console reads the saved tree.
    ASSERT_TRUE(rig.StartDesk());
    const size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(1, kListedCaller, "restarted"));
    ASSERT_TRUE(rig.WaitPromptEnd(1, "root", from)) << rig.Report();
    rig.Press(1, "6");
    ASSERT_TRUE(rig.WaitPromptEnd(1, "n6", from)) << rig.Report();
    const auto restarted = rig.Analyse(rig.StopListening(1, "restarted"));
    EXPECT_EQ(Rig::Names(restarted), (std::vector<std::string>{"root", "n6"})) << Rig::Describe(restarted);
}

// Waits, with the window's timers running, for a simulator event.
bool WaitSimEvent(Rig& rig, const std::string& what, int ch, size_t from) {
    return QTest::qWaitFor([&] { return rig.WaitEvent(what, ch, from, 0ms).has_value(); }, 20000);
}

TEST(EndToEndOptions, AnExtensionFromTheTelDialogIsRungAndLitWithoutARestart) {
    constexpr int kSet = 5;
    Rig rig;
    Install(rig); // no set has an extension number yet
    ASSERT_TRUE(rig.StartSim({"OOOOSSSS"}));
    WindowApplication app(rig);
    WindowConsole desk(rig);
    ASSERT_TRUE(desk.console.IsOpen()) << rig.Report();

    // Options: a double click on port 5 opens the Tel dialog; 21, OK; then
    // the operator cancels Options: the number was saved at once and counts.
    ivr::ConsoleOptionsHost host(desk.console);
    ivr::ui::COptionsDlg options({host, desk.console.Config(), desk.console.Profile(), desk.messages,
                                  [](QWidget*, const QString&) { return QString(); }});
    options.show();
    bool typed = false;
    QTimer::singleShot(0, [&] {
        auto* tel = qobject_cast<ivr::ui::CTelDlg*>(QApplication::activeModalWidget());
        if (!tel)
            return;
        tel->Form().tel->setText(QString::fromLatin1(kExtension));
        tel->Form().ok->click();
        typed = true;
    });
    emit options.Form().ports->cellDoubleClicked(kSet, 0);
    ASSERT_TRUE(typed) << "no Tel dialog";
    QTest::mouseClick(options.Form().cancel, Qt::LeftButton);

    // A transfer to 21 rings the set.
    ASSERT_TRUE(rig.Call(1, kListedCaller, "caller"));
    ASSERT_TRUE(desk.WaitPromptEnd(0, rig.P("root").path)) << rig.Report();
    rig.Press(1, "4");
    ASSERT_TRUE(desk.WaitPromptEnd(0, rig.P("switch").path)) << rig.Report();
    size_t events = rig.Events().Size();
    rig.Press(1, kExtension);
    EXPECT_TRUE(WaitSimEvent(rig, "ringing", kSet, events)) << "the new extension was not rung\n"
                                                            << rig.Report();
    ASSERT_TRUE(rig.Ok("hangup 1"));

    // A voice mail on line 2 lights the set's message waiting.
    ASSERT_TRUE(rig.Call(2, kListedCaller, "message"));
    ASSERT_TRUE(desk.WaitPromptEnd(1, rig.P("root").path)) << rig.Report();
    rig.Press(2, "3");
    ASSERT_TRUE(desk.WaitPromptEnd(1, rig.P("vm_start").path)) << rig.Report();
    rig.Press(2, "9");
    QTest::qWait(1000); // pacing: a second of message
    rig.Press(2, "#");
    QTest::qWait(500);
    events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 2"));
    EXPECT_TRUE(WaitSimEvent(rig, "mwi", kSet, events)) << "the new extension got no message waiting\n"
                                                        << rig.Report();
}

} // namespace
} // namespace e2e
