// SPDX-License-Identifier: Apache-2.0
#include "ivr_dlg.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>

#include "call_count.h"
#include "call_log_seen.h"
#include "console_options_host.h"
#include "options_dlg.h"
#include "port_directory.h"
#include "rec_messages_dlg.h"
#include "record_operation_dlg.h"
#include "string_table.h"
#include "ui_ivr_dlg.h"
#include "window_place.h"

namespace ivr::window {

namespace {

// The window's template in dialog units: the list at (7, 7), 565 x 315.
constexpr int kListMargin = 7;
constexpr int kListWidth = 565;
constexpr int kListHeight = 315;
constexpr int kRowPadding = 6; // pixels above and below a row's text
// The "Recent calls" pane beside the list: this share of the list's width.
constexpr int kRecentShareNumerator = 3, kRecentShareDenominator = 5;
// The least the list and the pane are narrowed to, in average character
// widths, and the list's least height in rows: a 1024 x 600 screen holds the
// window with its title bar, menu, toolbar and status bar.
constexpr int kListLeastChars = 40;
constexpr int kRecentLeastChars = 24;
constexpr int kListLeastRows = 6;

} // namespace

QString TrayTip(int newMessages) {
    if (newMessages <= 0)
        return QText(kTrayTip);
    return QText(kTrayTip) +
           QStringLiteral(" - %1 new message%2").arg(newMessages).arg(newMessages == 1 ? "" : "s");
}

CIvrDlg::CIvrDlg(IvrConsole& console, MessageSink& messages, WindowOptions options, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::CIvrDlg>()), console_(console), messages_(messages),
      options_(std::move(options)), model_(console.Calls().Texts()) {
    // Icons, menu, toolbar and layout (the form), then the list columns.
    ui_->setupUi(this);
    QIcon icon(QStringLiteral(":/icons/ivr.png"));
    icon.addFile(QStringLiteral(":/icons/ivr-16.png"));
    setWindowIcon(icon);
    trayMenu_.setTitle(QText(kTrayMenu));
    trayMenu_.addAction(ui_->actionTrayShow);
    trayMenu_.addAction(ui_->actionTrayClose);

    ui_->list->setModel(&model_);
    ui_->list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics fm(font());
    ui_->list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui_->list->verticalHeader()->setDefaultSectionSize(fm.height() + kRowPadding);
    const QSize list = TemplateListSize();
    const int margin = kListMargin * fm.averageCharWidth() / 4;
    ui_->centralLayout->setContentsMargins(margin, margin, margin, margin);
    // The list opens at the template's size with the "Recent calls" pane a
    // share of it beside; both grow and shrink with the window (the splitter
    // between them moves, and the pane can be closed there or in the View
    // menu), down to least sizes that fit a small screen. RestorePlace
    // brings the first size inside the screen.
    const int recentWidth = list.width() * kRecentShareNumerator / kRecentShareDenominator;
    ui_->list->setMinimumSize(kListLeastChars * fm.averageCharWidth(),
                              ui_->list->horizontalHeader()->sizeHint().height() +
                                  kListLeastRows * ui_->list->verticalHeader()->defaultSectionSize());
    ui_->recentBox->setMinimumWidth(kRecentLeastChars * fm.averageCharWidth());
    ui_->splitter->setStretchFactor(0, kRecentShareDenominator);
    ui_->splitter->setStretchFactor(1, kRecentShareNumerator);
    ui_->splitter->setSizes({list.width(), recentWidth});
    ui_->list->viewport()->installEventFilter(this);
    ui_->recentCalls->setModel(&recent_);
    ui_->recentCalls->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->recentCalls->verticalHeader()->setDefaultSectionSize(fm.height() + kRowPadding);
    statusLine_ = new QLabel(ui_->statusBar);
    ui_->statusBar->addWidget(statusLine_);
    resize(list.width() + recentWidth + ui_->splitter->handleWidth() + 2 * margin,
           list.height() + ui_->statusBar->sizeHint().height() + 2 * margin +
               ui_->menuBar->sizeHint().height() + ui_->toolBar->sizeHint().height());
    SizeColumns(list.width());
    RestorePlace();

    connect(&recent_, &RecentCallsModel::Refreshed, this, &CIvrDlg::UpdateStatus);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &CIvrDlg::UpdateStatus);
    connect(&model_, &QAbstractItemModel::modelReset, this, &CIvrDlg::UpdateStatus);
    connect(ui_->actionOpen, &QAction::triggered, this, &CIvrDlg::OnOpen);
    connect(ui_->actionClose, &QAction::triggered, this, &CIvrDlg::OnClose);
    connect(ui_->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui_->actionContents, &QAction::triggered, this, &CIvrDlg::OnContents);
    connect(ui_->actionOptions, &QAction::triggered, this, &CIvrDlg::OnOptions);
    const auto exec = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    connect(ui_->actionMessages, &QAction::triggered, this, [this, exec] { OnMessages(exec); });
    connect(ui_->actionRecord, &QAction::triggered, this, [this, exec] { OnRecord(exec); });
    connect(ui_->actionRecentCalls, &QAction::toggled, this, &CIvrDlg::ShowRecentCalls);
    connect(ui_->splitter, &QSplitter::splitterMoved, this,
            [this] { ui_->actionRecentCalls->setChecked(ui_->splitter->sizes().value(1) > 0); });
    connect(ui_->actionTrayShow, &QAction::triggered, this, &CIvrDlg::ShowWindow);
    connect(ui_->actionTrayClose, &QAction::triggered, this, &QWidget::close);
    qApp->installEventFilter(this);
}

void CIvrDlg::Initialise() {
    // Engine open (events 1 and 2 fill the rows), settings, workers.
    console_.SetObserver(&model_);
    console_.SetCallLogObserver(&recent_);
    console_.Start(options_.runWorkers);
    recent_.Attach(console_.CallLog());
    UpdateDeviceMenu();
    model_.Flush();
}

CIvrDlg::~CIvrDlg() {
    qApp->removeEventFilter(this);
    console_.SetObserver(nullptr);
    console_.SetCallLogObserver(nullptr);
}

void CIvrDlg::UpdateStatus() {
    const int inCall = CountCalls(console_.Calls().Texts()).activeCalls;
    const int waiting = recent_.NewMessages();
    statusLine_->setText(
        QStringLiteral("Lines in a call: %1    Messages waiting: %2").arg(inCall).arg(waiting));
    if (tray_)
        tray_->setToolTip(TrayTip(waiting));
}

QSize CIvrDlg::TemplateListSize() const {
    // Dialog units: a quarter of the average character width across, an
    // eighth of the character height down.
    const QFontMetrics fm(font());
    return {kListWidth * fm.averageCharWidth() / 4, kListHeight * fm.height() / 8};
}

void CIvrDlg::SizeColumns(int listWidth) {
    const auto widths = ColumnWidths(listWidth);
    for (std::size_t i = 0; i < widths.size(); ++i)
        ui_->list->setColumnWidth(static_cast<int>(i), widths[i]);
}

void CIvrDlg::ShowRecentCalls(bool shown) {
    ui_->recentBox->setVisible(shown);
    if (shown && ui_->splitter->sizes().value(1) == 0) {
        // Closed at the splitter: opened again at the pane's share.
        const int total = ui_->splitter->width();
        const int shares = kRecentShareNumerator + kRecentShareDenominator;
        ui_->splitter->setSizes(
            {total * kRecentShareDenominator / shares, total * kRecentShareNumerator / shares});
    }
}

void CIvrDlg::UpdateDeviceMenu() {
    const bool open = console_.IsOpen();
    ui_->actionOpen->setEnabled(!open);
    ui_->actionClose->setEnabled(open);
}

void CIvrDlg::OnOpen() {
    if (console_.Open() == LC_OK)
        UpdateDeviceMenu();
}

void CIvrDlg::OnClose() {
    if (ConfirmClose(false) && console_.Close() == IvrConsole::CloseResult::Closed)
        UpdateDeviceMenu();
}

bool CIvrDlg::ConfirmClose(bool always) {
    const int calls = CountCalls(console_.Calls().Texts()).activeCalls;
    if (!always && calls == 0)
        return true;
    return messages_.Show(CloseQuestion(calls), MessageIcon::Question, MessageButtons::YesNoDefaultNo) ==
           MessageAnswer::Ok;
}

void CIvrDlg::OnContents() {
    if (!help_)
        help_ = new HelpWindow(this);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void CIvrDlg::RestorePlace() {
    const auto saved = console_.Profile().Window();
    const QRect frame = saved ? QRect(saved->left, saved->top, saved->width, saved->height) : geometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The window manager's title bar and frame lie outside the geometry.
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QRect area =
        screen->availableGeometry().adjusted(frameWidth, titleBar + frameWidth, -frameWidth, -frameWidth);
    const QRect place = ClampToScreen(frame, area);
    if (saved)
        setGeometry(place);
    else
        resize(place.size());
}

void CIvrDlg::SavePlace() const {
    const QRect place = geometry();
    console_.Profile().SetWindow(WindowPlace{place.left(), place.top(), place.width(), place.height()});
}

tools::ToolDesktop CIvrDlg::ToolsDesktop() const {
    tools::ToolDesktop desktop = tools::SystemDesktop();
    if (options_.chooser)
        desktop.pickFile = options_.chooser;
    return desktop;
}

bool CIvrDlg::OnMessages(const std::function<bool(QDialog&)>& show) {
    tools::ConsolePorts ports(console_.Calls());
    tools::QtTrash trash;
    // A message played or deleted here is no longer new in the call log.
    tools::CallLogSeen seen(console_.CallLog());
    // The model outlives its dialog: closing stops the ports it played on.
    tools::RecMessagesModel model({ports, console_.Config(), messages_, trash});
    model.SetObserver(&seen);
    tools::CRecMessagesDlg dialog(model, ToolsDesktop(), this);
    return show(dialog);
}

bool CIvrDlg::OnRecord(const std::function<bool(QDialog&)>& show) {
    tools::ConsolePorts ports(console_.Calls());
    tools::RecordOperationModel model({ports, console_.Config(), messages_});
    tools::CRecordOperationDlg dialog(model, ToolsDesktop(), this);
    return show(dialog);
}

void CIvrDlg::ShowWindow() {
    showNormal();
    raise();
    activateWindow();
    if (QWidget* popup = QApplication::activeModalWidget(); popup && popup != this) {
        popup->raise();
        popup->activateWindow();
    }
}

bool CIvrDlg::SaveScreenshot(const QString& path) {
    return grab().save(path, "PNG");
}

void CIvrDlg::OnOptions() {
    ConsoleOptionsHost host(console_);
    ui::COptionsDlg options({host, console_.Config(), console_.Profile(), messages_, options_.chooser}, this);
    options.exec();
}

bool CIvrDlg::SaveOptionsScreenshot(const QString& path) {
    ConsoleOptionsHost host(console_);
    ui::COptionsDlg options({host, console_.Config(), console_.Profile(), messages_, options_.chooser}, this);
    options.show();
    const bool saved = options.grab().save(path, "PNG");
    options.hide();
    return saved;
}

QString CIvrDlg::AnswerRequest(const QString& request) {
    static const QString kScreenshot = QStringLiteral("screenshot ");
    static const QString kOptionsScreenshot = QStringLiteral("screenshot-options ");
    static const QString kMessagesShot = QStringLiteral("screenshot-messages ");
    static const QString kRecordShot = QStringLiteral("screenshot-record ");
    if (request == QLatin1String("show")) {
        ShowWindow();
        return QStringLiteral("ok");
    }
    if (request.startsWith(kOptionsScreenshot)) {
        const QString path = request.mid(kOptionsScreenshot.size());
        return SaveOptionsScreenshot(path) ? QStringLiteral("ok")
                                           : QStringLiteral("error: cannot write ") + path;
    }
    const bool messages = request.startsWith(kMessagesShot);
    if (messages || request.startsWith(kRecordShot)) {
        const QString path = request.mid((messages ? kMessagesShot : kRecordShot).size());
        const auto picture = [&path](QDialog& dialog) {
            // Shown long enough for the lists to follow the line states.
            constexpr int kSettleMs = 200;
            dialog.show();
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < kSettleMs)
                QApplication::processEvents(QEventLoop::AllEvents, kSettleMs);
            return dialog.grab().save(path, "PNG");
        };
        const bool saved = messages ? OnMessages(picture) : OnRecord(picture);
        return saved ? QStringLiteral("ok") : QStringLiteral("error: cannot write ") + path;
    }
    if (request.startsWith(kScreenshot)) {
        const QString path = request.mid(kScreenshot.size());
        return SaveScreenshot(path) ? QStringLiteral("ok") : QStringLiteral("error: cannot write ") + path;
    }
    return QStringLiteral("error: unknown request");
}

void CIvrDlg::ShowTrayIcon() {
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(TrayTip(recent_.NewMessages()));
        tray_->setContextMenu(&trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, &CIvrDlg::OnTrayActivated);
    }
    tray_->show();
}

void CIvrDlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick)
        ShowWindow();
}

void CIvrDlg::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized) ||
        !options_.trayAvailable)
        return;
    // Hidden in the notification area instead of minimised; the hide waits
    // until the state change is over.
    ShowTrayIcon();
    QTimer::singleShot(0, this, [this] {
        if (windowState() & Qt::WindowMinimized)
            hide();
    });
}

void CIvrDlg::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    event->ignore();
    if (asking_)
        return;
    asking_ = true;
    const bool confirmed = ConfirmClose(true);
    asking_ = false;
    if (!confirmed)
        return;
    SavePlace();
    if (console_.Close() == IvrConsole::CloseResult::Closed)
        UpdateDeviceMenu();
    finished_ = true;
    event->accept();
    emit Finished();
}

bool CIvrDlg::eventFilter(QObject* watched, QEvent* event) {
    // The list's columns keep their shares of its width as it changes.
    if (watched == ui_->list->viewport() && event->type() == QEvent::Resize)
        SizeColumns(ui_->list->viewport()->width());
    // Keys of this window and its widgets (not of its dialogs): Enter does
    // nothing, Esc asks to close the window.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != this && !isAncestorOf(widget))
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    if (key == Qt::Key_Escape) {
        QTimer::singleShot(0, this, &QWidget::close);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ivr::window
