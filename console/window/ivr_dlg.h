// SPDX-License-Identifier: Apache-2.0
// CIvrDlg: the operator window "IVR": the menus, the toolbar, the channel
// list, the notification-area icon, the closing question, the help window.
// Its place and size are kept in the program profile ("Window") and brought
// back inside the screen it opens on.
//
// It shows the console (IvrConsole) and holds no call logic: the list is a
// ChannelListModel over the console's texts, the menu commands call the
// console's Open and Close. Every method runs on the GUI thread.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

#include <array>
#include <memory>
#include <string>

#include "channel_list_model.h"
#include "file_chooser.h"
#include "help_window.h"
#include "ivr_console.h"
#include "messages.h"
#include "recent_calls_model.h"
#include "tool_desktop.h"

namespace Ui {
class CIvrDlg;
}

namespace ivr::window {

struct WindowOptions {
    std::string programFolder; // ends with '/'
    // Whether the desktop has a notification area; without one the window
    // minimises normally.
    bool trayAvailable = false;
    // False in tests that run the console's work themselves.
    bool runWorkers = true;
    // The open-file chooser of the configuration dialogs (tests choose files).
    ui::FileChooser chooser = ui::SystemFileChooser();
};

// The notification-area icon's tip: "IVR", and the new messages when there are.
QString TrayTip(int newMessages);

class CIvrDlg : public QMainWindow {
    Q_OBJECT

  public:
    // `console` and `messages` outlive the window. The constructor sets the
    // window up (icons, menus, toolbar, list columns).
    CIvrDlg(IvrConsole& console, MessageSink& messages, WindowOptions options, QWidget* parent = nullptr);
    ~CIvrDlg() override;

    // The rest of the initialisation, once: starts the console (engine open,
    // settings, workers) and sets the device menu.
    void Initialise();

    // Sets the column widths for a list `listWidth` pixels wide.
    void SizeColumns(int listWidth);
    // Shows the window in its normal state in front, also from the
    // notification area, and any dialog it has open in front of it.
    void ShowWindow();
    // Writes a PNG picture of the window; false when it cannot be written.
    bool SaveScreenshot(const QString& path);
    // Writes a PNG picture of the Options dialog as it opens (template tree shown).
    bool SaveOptionsScreenshot(const QString& path);
    // A request of a later copy (SingleInstance): "show", "screenshot PATH",
    // "screenshot-options PATH", or "screenshot-messages PATH" /
    // "screenshot-record PATH" (a picture of that dialog as it opens);
    // answers "ok" or "error: ...".
    QString AnswerRequest(const QString& request);

    // For tests: the widgets and commands.
    Ui::CIvrDlg& Form() { return *ui_; }
    ChannelListModel& Model() { return model_; }
    RecentCallsModel& RecentCalls() { return recent_; }
    QLabel& StatusLine() { return *statusLine_; }
    QSystemTrayIcon* TrayIcon() { return tray_; }
    QMenu& TrayMenu() { return trayMenu_; }
    // The help window once Help > Contents opened it, else null.
    HelpWindow* Help() { return help_; }

  signals:
    // The operator confirmed the closing question; the engine is closed.
    void Finished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnOpen();
    void OnClose();
    void OnContents();
    // "Options": the modal Options dialog over the console.
    void OnOptions();
    // The operator's audio tools, modal; `show` runs the open dialog (exec,
    // or a picture in tests and screenshots) and returns its result.
    bool OnMessages(const std::function<bool(QDialog&)>& show);
    bool OnRecord(const std::function<bool(QDialog&)>& show);
    tools::ToolDesktop ToolsDesktop() const;
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void UpdateDeviceMenu();
    // View > Recent calls: the pane beside the list shown or hidden.
    void ShowRecentCalls(bool shown);
    // The closing question with the number of lines in a call (No is the
    // default). With `always` false it is asked only while calls are up.
    bool ConfirmClose(bool always);
    void RestorePlace();
    void SavePlace() const;
    // The status bar's lines in a call and messages waiting, and the tray tip.
    void UpdateStatus();
    void ShowTrayIcon();
    // The list's size of the window's template, in pixels of the window font.
    QSize TemplateListSize() const;

    std::unique_ptr<Ui::CIvrDlg> ui_;
    IvrConsole& console_;
    MessageSink& messages_;
    WindowOptions options_;
    ChannelListModel model_;
    RecentCallsModel recent_;
    QLabel* statusLine_; // child of the status bar
    QMenu trayMenu_;
    QPointer<QSystemTrayIcon> tray_; // made at the first minimise; child of the window
    QPointer<HelpWindow> help_;      // made at the first Help > Contents; child of the window
    bool asking_ = false;            // the closing question is open
    bool finished_ = false;          // the close was confirmed
};

} // namespace ivr::window
