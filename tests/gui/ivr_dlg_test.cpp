// SPDX-License-Identifier: Apache-2.0
// The operator window on the offscreen platform: menus, toolbar, list,
// closing question, keys, notification-area icon, help window and the
// window's kept place.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "help_window.h"
#include "window_place.h"
#include "window_rig.h"

using ivr::test::WindowRig;

namespace {

constexpr const char* kQuestion = "Are you sure want to proceed!";

// Gives the title of the menu at a zero-based place in the menu bar; the index has to exist, as
// at() does not accept one out of range.
QString Menu(WindowRig& rig, int index) {
    return rig.dlg->Form().menuBar->actions().at(index)->text();
}

// Takes the text of each action in menu order. A separator would add an empty string, so comparing
// with an exact list also shows that the menu has no other entries.
QStringList Items(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

// QtTest runs each private slot as one test. Each test that needs a window builds its own
// WindowRig, so answers, shown messages and the state of the engine do not carry over from one
// test to the next.
class IvrDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void titleMenusAndToolbar() {
        WindowRig rig;
        auto& ui = rig.dlg->Form();
        QCOMPARE(rig.dlg->windowTitle(), QStringLiteral("IVR"));
        // Menu titles are compared character by character, with the ampersand that marks the
        // access key and the trailing space that some of them have.
        QCOMPARE(Menu(rig, 0), QStringLiteral("Device(&D) "));
        QCOMPARE(Menu(rig, 1), QStringLiteral("Cusomize(&C) "));
        QCOMPARE(Menu(rig, 2), QStringLiteral("Operate(&O)"));
        QCOMPARE(Menu(rig, 3), QStringLiteral("View(&V)"));
        QCOMPARE(Menu(rig, 4), QStringLiteral("Help(&H) "));
        QCOMPARE(Items(ui.menuDevice), (QStringList{"Open", "Close", "Exit"}));
        QCOMPARE(Items(ui.menuCustomize), (QStringList{"Options"}));
        QCOMPARE(Items(ui.menuOperate), (QStringList{"Messages", "Record"}));
        QCOMPARE(Items(ui.menuHelp), (QStringList{"Contents"}));
        QCOMPARE(ui.actionOpen->statusTip(), QStringLiteral("Open Device"));
        QCOMPARE(ui.actionClose->statusTip(), QStringLiteral("Close Device"));
        QCOMPARE(ui.actionExit->statusTip(), QStringLiteral("Exit Process"));

        // Three 32 x 32 buttons: Options, Messages, Record, with their tooltips, each opening its dialog.
        const auto buttons = ui.toolBar->actions();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(ui.toolBar->iconSize(), QSize(32, 32));
        const QStringList tips{"Options", "Messages", "Record"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons[i]->toolTip(), tips[i]);
            QVERIFY(!buttons[i]->icon().isNull());
            QVERIFY(buttons[i]->isEnabled());
            // widgetForAction gives a plain QWidget, and the cast yields null for anything but a
            // tool button, so the button is checked before it is used.
            auto* button = qobject_cast<QToolButton*>(ui.toolBar->widgetForAction(buttons[i]));
            QVERIFY(button);
            QVERIFY(button->isEnabled());
        }
        QCOMPARE(buttons[0], ui.actionOptions);
        QCOMPARE(buttons[1], ui.actionMessages);
        QCOMPARE(buttons[2], ui.actionRecord);
        QVERIFY(!rig.dlg->windowIcon().isNull());
    }

    void openAndCloseSetTheDeviceMenu() {
        WindowRig rig;
        auto& ui = rig.dlg->Form();
        QAbstractItemModelTester tester(&rig.dlg->Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The rig starts with the device open: Open is off, Close is on and the four ports are
        // listed.
        QVERIFY(!ui.actionOpen->isEnabled());
        QVERIFY(ui.actionClose->isEnabled());
        QCOMPARE(rig.dlg->Model().rowCount(), 4);

        ui.actionClose->trigger();
        QVERIFY(rig.engine.Closed());
        QVERIFY(ui.actionOpen->isEnabled());
        QVERIFY(!ui.actionClose->isEnabled());
        // The menu items switch within trigger() and are checked at once, while the rows follow
        // through the event loop and have to be awaited.
        QTRY_COMPARE(rig.dlg->Model().rowCount(), 0);

        ui.actionOpen->trigger();
        QVERIFY(!ui.actionOpen->isEnabled());
        QVERIFY(ui.actionClose->isEnabled());
        QTRY_COMPARE(rig.dlg->Model().rowCount(), 4);
    }

    void failedOpenLeavesTheMenuAndAnEmptyList() {
        // With these arguments the rig's console does not open. The window must still come up,
        // with Open left enabled, Close disabled and no rows.
        WindowRig rig("OOSS", false, true);
        QVERIFY(rig.dlg->Form().actionOpen->isEnabled());
        QVERIFY(!rig.dlg->Form().actionClose->isEnabled());
        QCOMPARE(rig.dlg->Model().rowCount(), 0);
        QVERIFY(!rig.console->IsOpen());
    }

    void portListGivesTypes() {
        // Each letter stands for one port: S gives FXS, O gives FXO and X gives NULL. The first
        // column counts from 1, so row 0 shows "1".
        WindowRig rig("SOX");
        QCOMPARE(rig.dlg->Model().rowCount(), 3);
        QCOMPARE(rig.Text(0, 0), QStringLiteral("1"));
        QCOMPARE(rig.Text(0, 1), QStringLiteral("FXS"));
        QCOMPARE(rig.Text(1, 0), QStringLiteral("2"));
        QCOMPARE(rig.Text(1, 1), QStringLiteral("FXO"));
        QCOMPARE(rig.Text(2, 0), QStringLiteral("3"));
        QCOMPARE(rig.Text(2, 1), QStringLiteral("NULL"));
    }

    void listColumnsAndStyle() {
        WindowRig rig;
        auto* list = rig.dlg->Form().list;
        auto& model = rig.dlg->Model();
        const QStringList titles{"No.", "Type", " Line Status", "CallID", "User Status"};
        QCOMPARE(model.columnCount(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(model.headerData(i, Qt::Horizontal).toString(), titles[i]);
            // The role may also hold a vertical flag; the mask removes it, so that just the
            // horizontal part is compared.
            QCOMPARE(model.headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                         Qt::AlignHorizontal_Mask,
                     Qt::AlignLeft);
        }
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(list->showGrid());

        rig.dlg->SizeColumns(800);
        // These equal 1/20, 1/12, 1/6, 1/5 and 1/3 of 800, rounded down: 800 / 12 = 66.67 gives
        // 66. They add up to 665, so there is width left over for the last column.
        const int widths[] = {40, 66, 133, 160, 266};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list->columnWidth(i), widths[i]);
        QVERIFY(list->columnWidth(4) >= widths[4]); // the last column takes what is left
    }

    void startUpColumnWidthsFollowTheListWidth() {
        WindowRig rig;
        auto* list = rig.dlg->Form().list;
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        // The shares follow the list's width whenever it changes; the last
        // column fills the rest, so no horizontal scroll bar is needed.
        for (const int width : {400, 600, -200}) {
            rig.dlg->resize(rig.dlg->width() + width, rig.dlg->height());
            // Waits until the resize has reached the list, reading the viewport's width anew at
            // each try. After that the other columns are compared without waiting.
            QTRY_COMPARE(list->columnWidth(0), ivr::window::ColumnWidths(list->viewport()->width())[0]);
            const auto widths = ivr::window::ColumnWidths(list->viewport()->width());
            int sum = 0;
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(list->columnWidth(i), widths[static_cast<std::size_t>(i)]);
                sum += list->columnWidth(i);
            }
            // Equality matters in both directions: a larger sum would need a scroll bar and a
            // smaller one would leave a gap at the right.
            QCOMPARE(sum + list->columnWidth(4), list->viewport()->width());
            QVERIFY(!list->horizontalScrollBar()->isVisible());
        }
    }

    // The window opens inside the screen (offscreen: 800 x 600) and its
    // least size, with a title bar, fits a 1024 x 600 screen; the status bar
    // is on the screen. The Recent calls pane is hidden and shown again from
    // the View menu.
    void windowFitsASmallScreen() {
        WindowRig rig;
        auto& ui = rig.dlg->Form();
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        // Takes the larger of the layout's hint and the set minimum, separately for width and
        // height: a hint of 700 x 500 with a minimum of 640 x 520 would give 700 x 520.
        const QSize least = rig.dlg->minimumSizeHint().expandedTo(rig.dlg->minimumSize());
        const int titleBar = rig.dlg->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // The title bar lies outside the widget's own size, so its height is added before
        // comparing with the 600 pixels.
        QVERIFY2(least.width() <= 1024 && least.height() + titleBar <= 600,
                 qPrintable(QStringLiteral("least size %1 x %2").arg(least.width()).arg(least.height())));
        const QRect screen = rig.dlg->screen()->availableGeometry();
        QVERIFY(screen.contains(rig.dlg->geometry()));
        // The status bar's position is relative to its parent; it is mapped to screen coordinates
        // to be comparable with the screen's rectangle.
        const QRect status(ui.statusBar->mapToGlobal(QPoint(0, 0)), ui.statusBar->size());
        QVERIFY(screen.contains(status));
        QVERIFY(ui.recentBox->isVisible());
        ui.actionRecentCalls->trigger();
        QVERIFY(!ui.recentBox->isVisible());
        ui.actionRecentCalls->trigger();
        QVERIFY(ui.recentBox->isVisible());
        ui.splitter->setSizes({ui.splitter->width(), 0});
        // setSizes does not emit splitterMoved, as a drag by the user would, so the test emits it.
        // The window must then treat a pane of width 0 as hidden and uncheck the menu item.
        emit ui.splitter->splitterMoved(ui.splitter->width(), 1);
        QVERIFY(!ui.actionRecentCalls->isChecked());
        ui.actionRecentCalls->trigger();
        // Showing the pane again must also give it width, for it was squeezed to 0. value(1) gives
        // 0 if there is no second pane, which fails the check too.
        QVERIFY(ui.splitter->sizes().value(1) > 0);
    }

    void lineStateTextsFollowEvents() {
        WindowRig rig;
        QAbstractItemModelTester tester(&rig.dlg->Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_RINGING);
        QTRY_COMPARE(rig.Text(0, 2), QStringLiteral("Ringing"));

        rig.RaiseCallerId(0, "5551234", "Alice", "12301200");
        // Number and name; the whole caller-ID text with its time as the tip.
        QTRY_COMPARE(rig.Text(0, 3), QStringLiteral("5551234 Alice"));
        const auto& model = rig.dlg->Model();
        // The tip joins number and name with a slash and adds the time after a bar, while the cell
        // itself shows number and name with a space between.
        QCOMPARE(model.data(model.index(0, 3), Qt::ToolTipRole).toString(),
                 QStringLiteral("5551234/Alice|12301200"));

        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_OFFHOOK);
        rig.Drain();
        QTRY_COMPARE(rig.Text(0, 2), QStringLiteral("Offhook"));
        QTRY_COMPARE(rig.Text(0, 4), QStringLiteral("Menu"));

        // State 7 gives the text for an unknown state, whereas 0 has a text of its own, so 0 must
        // not fall into the same case.
        rig.Raise(EVT_LINE_STATE, 1, 7);
        QTRY_COMPARE(rig.Text(1, 2), QStringLiteral("UnKnow"));
        rig.Raise(EVT_LINE_STATE, 1, 0);
        QTRY_COMPARE(rig.Text(1, 2), QStringLiteral("UnReady"));

        // Going idle ends the call: the caller and user texts are emptied and just the line status
        // remains.
        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_IDLE);
        rig.Drain();
        QTRY_COMPARE(rig.Text(0, 2), QStringLiteral("Hangup"));
        QTRY_COMPARE(rig.Text(0, 3), QString());
        QTRY_COMPARE(rig.Text(0, 4), QString());
    }

    void callerTextsStayOnOneLine() {
        WindowRig rig;
        // Control characters are dropped and not replaced by spaces: "555\n1234" becomes
        // "5551234", and "Al\rice\t" becomes "Alice".
        rig.RaiseCallerId(0, "555\n1234", "Al\rice\t", "12301200");
        QTRY_COMPARE(rig.Text(0, 3), QStringLiteral("5551234 Alice"));
    }

    void escAsksAndNoKeepsWindowAndCalls() {
        WindowRig rig;
        // The answer is set before the key is pressed, because the rig's sink replies as soon as
        // the box is asked for. Cancel stands for No here.
        rig.messages.Answer(ivr::MessageAnswer::Cancel);
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_OFFHOOK);
        rig.Drain();
        QSignalSpy finished(rig.dlg.get(), &ivr::window::CIvrDlg::Finished);

        // The key goes to the list, which has the focus in normal use, so the test also shows that
        // the list does not swallow Esc.
        QTest::keyClick(rig.dlg->Form().list, Qt::Key_Escape);
        // One line is off hook, so the question gains a second line in the singular; the
        // device-close test below covers the plural.
        QTRY_COMPARE(rig.Shown(std::string(kQuestion) + "\n1 line is in a call; it will be hung up."), 1);
        QCOMPARE(rig.messages.All().back().icon, ivr::MessageIcon::Question);
        QCOMPARE(rig.messages.All().back().buttons, ivr::MessageButtons::YesNoDefaultNo);
        QVERIFY(rig.dlg->isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(rig.console->IsOpen());
        QVERIFY(!rig.engine.Closed());
        QCOMPARE(rig.console->Calls().Texts().Get(0).userStatus, std::string("Menu"));
        QCOMPARE(rig.dlg->Model().rowCount(), 4);
    }

    // The window's close button, the Exit item and the tray menu's Close must all lead to the same
    // question. No line is in a call, so the text has no second line, and each refusal leaves
    // window and console open.
    void everyCloseRequestAsks() {
        WindowRig rig("OOSS", true);
        rig.messages.Answer(ivr::MessageAnswer::Cancel);
        rig.dlg->show();
        rig.dlg->close();
        QCOMPARE(rig.Shown(kQuestion), 1);
        rig.dlg->Form().actionExit->trigger();
        QCOMPARE(rig.Shown(kQuestion), 2);
        rig.dlg->Form().actionTrayClose->trigger();
        QCOMPARE(rig.Shown(kQuestion), 3);
        QVERIFY(rig.dlg->isVisible());
        QVERIFY(rig.console->IsOpen());
    }

    void yesClosesTheEngineAndEnds() {
        WindowRig rig;
        rig.dlg->show();
        QSignalSpy finished(rig.dlg.get(), &ivr::window::CIvrDlg::Finished);
        rig.messages.Answer(ivr::MessageAnswer::Ok);
        rig.dlg->Form().actionExit->trigger();
        QCOMPARE(rig.Shown(kQuestion), 1);
        // Exactly one signal is expected, although the closing also hides the window and closes
        // the engine.
        QCOMPARE(finished.count(), 1);
        QVERIFY(rig.engine.Closed());
        QVERIFY(!rig.dlg->isVisible());
        QTRY_COMPARE(rig.dlg->Model().rowCount(), 0);
    }

    void enterDoesNothing() {
        WindowRig rig;
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        auto* list = rig.dlg->Form().list;
        list->setFocus();
        // A current row is needed for the test to mean something: without one, Enter would have
        // nothing to activate and the count would be 0 in any case.
        list->setCurrentIndex(rig.dlg->Model().index(1, 0));
        QSignalSpy activated(list, &QAbstractItemView::activated);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Enter);
        // Sent to the window itself as well, to show that no default action there answers to
        // Enter.
        QTest::keyClick(rig.dlg.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 0);
        QCOMPARE(rig.Shown(kQuestion), 0);
        QVERIFY(rig.dlg->isVisible());
        QCOMPARE(list->currentIndex().row(), 1);
    }

    void minimiseHidesInTheNotificationArea() {
        WindowRig rig("OOSS", true);
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        rig.dlg->showMinimized();
        // The window hides itself in response to the change of state, which may come through the
        // event loop, so this is awaited.
        QTRY_VERIFY(!rig.dlg->isVisible());
        QSystemTrayIcon* tray = rig.dlg->TrayIcon();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("IVR"));
        QCOMPARE(tray->contextMenu(), &rig.dlg->TrayMenu());
        QCOMPARE(rig.dlg->TrayMenu().title(), QStringLiteral("Menu"));
        QCOMPARE(Items(&rig.dlg->TrayMenu()), (QStringList{"Show", "Close"}));
        QCOMPARE(rig.dlg->Form().actionTrayShow->statusTip(), QStringLiteral("Show the Main Window"));
        QCOMPARE(rig.dlg->Form().actionTrayClose->statusTip(), QStringLiteral("Close the process"));

        // The offscreen platform has no notification area to click in, so the icon's signal is
        // emitted directly.
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(rig.dlg->isVisible());
        QVERIFY(!rig.dlg->isMinimized());

        rig.dlg->showMinimized();
        QTRY_VERIFY(!rig.dlg->isVisible());
        // The second minimise must use the icon made by the first; a new one each time would leave
        // several children here.
        QCOMPARE(rig.dlg->findChildren<QSystemTrayIcon*>().size(), 1);
        rig.dlg->Form().actionTrayShow->trigger();
        QTRY_VERIFY(rig.dlg->isVisible());
        QVERIFY(rig.console->IsOpen());
    }

    void withoutNotificationAreaMinimiseIsNormal() {
        WindowRig rig("OOSS", false);
        rig.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
        rig.dlg->showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(rig.dlg->isMinimized());
        // Qt counts a minimised window as visible, which tells this case from the one above, where
        // the window is hidden. Hiding it without an icon would leave the operator no way to get
        // it back.
        QVERIFY(rig.dlg->isVisible());
        QVERIFY(!rig.dlg->TrayIcon());
    }

    void contentsOpensTheHelpWindow() {
        WindowRig rig;
        // The help window is made on first use, so the pointer is null until Contents has been
        // chosen.
        QVERIFY(!rig.dlg->Help());
        rig.dlg->Form().actionContents->trigger();
        ivr::window::HelpWindow* help = rig.dlg->Help();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QVERIFY(help->Browser().toPlainText().contains("IVR operator console"));
        // Shown from the resources: nothing is written beside the program.
        QVERIFY(!QFile::exists(QString::fromStdString(rig.folder) + "Help.html"));
        help->close();
        rig.dlg->Form().actionContents->trigger();
        // Closing hides the window and keeps the object; the next Contents shows the same one. If
        // closing deleted it, the pointer held here and in the main window would dangle.
        QCOMPARE(rig.dlg->Help(), help);
        QVERIFY(help->isVisible());
    }

    // The help page wraps to its window: no sideways scrolling at its first
    // size or three quarters of it.
    void helpWindowNeedsNoSidewaysScrolling() {
        WindowRig rig;
        rig.dlg->Form().actionContents->trigger();
        ivr::window::HelpWindow* help = rig.dlg->Help();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        // Both widths are worked out before the loop starts, so the second is three quarters of
        // the first size and not of a size already changed.
        for (const int width : {help->width(), help->width() * 3 / 4}) {
            help->resize(width, help->height());
            // A maximum of 0 means that there is nothing to scroll to. The page is laid out again
            // after the resize, so the value is awaited.
            QTRY_COMPARE(help->Browser().horizontalScrollBar()->maximum(), 0);
        }
    }

    void deviceCloseAsksOnlyWhileCallsAreUp() {
        WindowRig rig;
        rig.messages.Answer(ivr::MessageAnswer::Cancel);
        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_OFFHOOK);
        rig.Raise(EVT_LINE_STATE, 1, LC_LINE_OFFHOOK);
        rig.Drain();
        rig.dlg->Form().actionClose->trigger();
        QCOMPARE(rig.Shown(std::string(kQuestion) + "\n2 lines are in a call; they will be hung up."), 1);
        QCOMPARE(rig.messages.All().back().buttons, ivr::MessageButtons::YesNoDefaultNo);
        QVERIFY(!rig.engine.Closed());

        rig.Raise(EVT_LINE_STATE, 0, LC_LINE_IDLE);
        rig.Raise(EVT_LINE_STATE, 1, LC_LINE_IDLE);
        rig.Drain();
        rig.dlg->Form().actionClose->trigger();
        // The answer is still Cancel, so a second question would have kept the device open. The
        // count staying at 1 shows that with both lines idle none was asked.
        QCOMPARE(rig.messages.All().size(), std::size_t{1});
        QVERIFY(rig.engine.Closed());
    }

    void placeIsKeptAndBroughtInsideTheScreen() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        WindowRig rig;
        rig.dlg->setGeometry(screen.left() + 40, screen.top() + 30, 500, 300);
        rig.messages.Answer(ivr::MessageAnswer::Ok);
        rig.dlg->close();
        const auto kept = rig.console->Profile().Window();
        QVERIFY(kept);
        // What is kept is the area inside the frame, as geometry() gives it, not the frame's
        // rectangle.
        QCOMPARE(QRect(kept->left, kept->top, kept->width, kept->height), rig.dlg->geometry());

        // A place kept from a larger screen: wider than this one and off its right edge.
        rig.console->Profile().SetWindow({screen.right() + 500, screen.top() - 50, screen.width() * 2, 200});
        // The window manager's title bar and frame are left room around it.
        ivr::window::CIvrDlg again(*rig.console, rig.messages, {});
        const int frame = again.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &again);
        const int title = again.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &again);
        // The frame as a whole is fitted to the screen and the inner area follows from it. With a
        // frame of 4 and a title bar of 24 on an 800 x 600 screen at 0,0, the result is 4, 28, 792
        // x 200; the height fits and is kept.
        QCOMPARE(again.geometry(),
                 QRect(screen.left() + frame, screen.top() + title + frame, screen.width() - 2 * frame, 200));
    }

    void clampKeepsTheFrameOnTheScreen() {
        using ivr::window::ClampToScreen;
        const QRect screen(0, 0, 1000, 800);
        // The size is limited first and the position after it. In the second case 1000 - 400 = 600
        // and 800 - 300 = 500 are the furthest places at which the frame still fits; in the fourth
        // the frame fills the screen, so 0,0 is the one place left.
        const std::vector<std::pair<QRect, QRect>> cases{
            {{100, 100, 400, 300}, {100, 100, 400, 300}},    // inside: kept
            {{900, 700, 400, 300}, {600, 500, 400, 300}},    // off the bottom right: moved in
            {{-50, -20, 400, 300}, {0, 0, 400, 300}},        // off the top left: moved in
            {{10, 10, 2000, 1600}, {0, 0, 1000, 800}},       // larger than the screen: shrunk
            {{5000, 5000, 100, 100}, {900, 700, 100, 100}}}; // on a screen that is gone
        for (const auto& [frame, expected] : cases)
            QCOMPARE(ClampToScreen(frame, screen), expected);
    }
};

QTEST_MAIN(IvrDlgTest)
#include "ivr_dlg_test.moc"
