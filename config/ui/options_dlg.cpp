// SPDX-License-Identifier: Apache-2.0
#include "options_dlg.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>

#include "accessible_form.h"
#include "result_sound_dlg.h"
#include "tel_dlg.h"
#include "typed_text.h"
#include "ui_options_dlg.h"

namespace ivr::ui {

namespace {

// Shows the state of model_ in the widgets and passes the operator's actions back to it. Connect
// ties each signal to a model call, mostly wrapped in Do, while typed text goes to the model
// directly. Refresh copies the model's state into the widgets, one part of the dialog at a time.
// The tree and the answer list's headers are redone only when shownRevision_ or shownMode_ differs
// from the model. The dialog closes only when the model's Ok() or Cancel() agrees.
constexpr int kItemHeight = 20; // pixels
constexpr int kRowPadding = 6;  // pixels above and below a Ports row's text
constexpr int kPortsWidth = 240;
constexpr int kAnswersWidth = 300;
constexpr int kAnswerRowsShown = 4; // rows the answer list keeps on any panel
const QColor kTreeBackground(0xF7, 0xF7, 0xFF);
const QColor kTreeText(0, 0, 0xFF);
const QColor kMissingText(0xC0, 0, 0);

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets a line edit's text without moving the cursor of an unchanged text.
void SetText(QLineEdit* edit, const std::string& text) {
    if (edit->text() != Q(text))
        edit->setText(Q(text));
}

// A typed wave path that names no file shows red, with the reason as its tip
// (as the tree marks a node whose file is missing).
void MarkMissingWave(QLineEdit* edit, bool isWavePath) {
    // An empty path is not marked. Style and tip are set on every call, so the mark disappears as
    // soon as the path names a file or the field no longer holds a path.
    const QString path = edit->text();
    const bool missing = isWavePath && !path.isEmpty() && !QFileInfo(path).isFile();
    edit->setStyleSheet(missing ? QStringLiteral("color: %1").arg(kMissingText.name()) : QString());
    edit->setToolTip(missing ? Q(MissingWaveText(path.toStdString())) : QString());
}

// clear() deletes the old items, so pointers to them and the selection do not survive;
// RefreshAnswers selects the row again afterwards. Items are added in row order, which lets a
// click be turned back into a row number.
void FillList(QTreeWidget* list, const std::vector<std::vector<std::string>>& rows) {
    list->clear();
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        for (std::size_t c = 0; c < row.size(); ++c)
            item->setText(static_cast<int>(c), Q(row[c]));
    }
}

} // namespace

COptionsDlg::COptionsDlg(const Deps& deps, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::COptionsDlg>()), profile_(deps.profile), config_(deps.config),
      messages_(deps.messages), chooser_(deps.chooser),
      model_(OptionsModel::Deps{deps.host, deps.config, deps.profile, deps.messages,
                                [](const std::string& path) { return QFileInfo(Q(path)).isFile(); }}) {
    ui_->setupUi(this);
    // The answer field's label reads "User ID:" or "File Path:" by the panel shown.
    WireAccessibility(*this, {QStringLiteral("answerFieldLabel")});
    // Set by hand because the label's name leads to "answerField", while the field is called
    // answerPath. The browse button's name does not follow the pattern either.
    ui_->answerFieldLabel->setBuddy(ui_->answerPath);
    ui_->answerBrowse->setAccessibleName(QStringLiteral("Choose the topic's wave file"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/options.png")));

    ui_->ports->setColumnCount(3);
    ui_->ports->setHorizontalHeaderLabels(
        {QStringLiteral("No."), QStringLiteral("Type"), QStringLiteral("Note")});
    ui_->ports->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_->ports->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui_->ports->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
    ui_->ports->setMinimumWidth(kPortsWidth);
    // Of the 240 pixels, "No." gets 240 / 6 = 40 and "Type" 240 * 5 / 12 = 100, which leaves about
    // 100 for "Note".
    ui_->ports->setColumnWidth(0, kPortsWidth / 6);
    ui_->ports->setColumnWidth(1, kPortsWidth * 5 / 12);
    // "Note" takes the rest of the list's fixed least width: the three short
    // columns always fit, and no scroll bar is needed across.
    ui_->ports->horizontalHeader()->setStretchLastSection(true);
    ui_->ports->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_->answers->setMinimumWidth(kAnswersWidth);
    // The topic panel's extra rows must not squeeze the list below a few
    // rows; its header and rows sized to fit (see RefreshAnswers).
    ui_->answers->setMinimumHeight(ui_->answers->header()->sizeHint().height() +
                                   kAnswerRowsShown * (fontMetrics().height() + kRowPadding));
    // RefreshAnswers makes column 1 the stretching one; the last column must not stretch as well.
    ui_->answers->header()->setStretchLastSection(false);
    // The order is binding: the index in this box is passed to the model as the service type, and
    // RefreshNode uses the model's service type as the index.
    for (const char* name : {"Normal", "Recording_Message", "English_Training", "Switches_Over"})
        ui_->serviceType->addItem(QString::fromLatin1(name));
    // Index i stands for digit i + 1, hence the index + 1 in Connect and the pos - 1 in
    // RefreshNode.
    for (int digit = 1; digit <= 9; ++digit)
        ui_->pos->addItem(QString::number(digit));

    // The tree's look: pale blue background, blue text, 20-pixel rows, one icon per item.
    QPalette palette = ui_->tree->palette();
    palette.setColor(QPalette::Base, kTreeBackground);
    palette.setColor(QPalette::Text, kTreeText);
    ui_->tree->setPalette(palette);
    ui_->tree->setIconSize(QSize(16, 16));
    ui_->tree->setMinimumWidth(kPortsWidth);
    // Makes the tree emit customContextMenuRequested, which OnTreeMenuRequested answers.
    ui_->tree->setContextMenuPolicy(Qt::CustomContextMenu);

    menuAdd_ = treeMenu_.addAction(QStringLiteral("Add"));
    menuDelete_ = treeMenu_.addAction(QStringLiteral("Delete"));
    menuCancel_ = treeMenu_.addAction(QStringLiteral("Cancel"));

    // Connect needs the three menu actions made above, and Refresh comes last so that it shows
    // what Open() has put into the model.
    Connect();
    model_.Open();
    Refresh();
}

// Defined here because unique_ptr can only delete Ui::COptionsDlg where that type is complete,
// which ui_options_dlg.h provides.
COptionsDlg::~COptionsDlg() = default;

// For combo boxes, the check box and line edits the signals used are activated, clicked and
// textEdited, which Qt emits for user actions only. Refresh can therefore set these widgets
// without calling the model again.
void COptionsDlg::Connect() {
    connect(ui_->ports, &QTableWidget::cellClicked, this, &COptionsDlg::OnPortClicked);
    connect(ui_->ports, &QTableWidget::cellDoubleClicked, this, &COptionsDlg::OnPortDoubleClicked);
    connect(ui_->tree, &QTreeWidget::itemClicked, this, &COptionsDlg::OnTreeClicked);
    connect(ui_->tree, &QWidget::customContextMenuRequested, this, &COptionsDlg::OnTreeMenuRequested);
    connect(menuAdd_, &QAction::triggered, this, [this] { Do([this] { model_.MenuAdd(); }); });
    connect(menuDelete_, &QAction::triggered, this, [this] { Do([this] { model_.MenuDelete(); }); });
    connect(menuCancel_, &QAction::triggered, this, [this] { Do([this] { model_.MenuCancel(); }); });

    connect(ui_->serviceType, &QComboBox::activated, this,
            [this](int index) { Do([&] { model_.ChangeServiceType(index); }); });
    // The third entry has index 2 and stands for digit 3.
    connect(ui_->pos, &QComboBox::activated, this,
            [this](int index) { Do([&] { model_.ChangePos(index + 1); }); });
    connect(ui_->authenticate, &QCheckBox::clicked, this,
            [this](bool on) { Do([&] { model_.SetAuthenticate(on); }); });
    // Each keystroke reaches the model at once, and only the mark of this field is renewed. For
    // the other service types the text is not a wave path, so it is not checked.
    connect(ui_->filePath, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.SetFilePath(text.toStdString());
        MarkMissingWave(ui_->filePath, model_.Node().serviceType == kNormal);
    });
    connect(ui_->filePathBrowse, &QToolButton::clicked, this, [this] {
        const QString path = chooser_(this, kWaveFilter);
        // An empty path means the operator cancelled, and the node stays as it is.
        if (!path.isEmpty())
            Do([&] { model_.ChooseNodeFile(path.toStdString()); });
    });

    connect(ui_->errorPromptBrowse, &QToolButton::clicked, this,
            [this] { ChooseFor(PromptButton::ErrorPrompt, kWaveFilter); });
    connect(ui_->authFileBrowse, &QToolButton::clicked, this,
            [this] { ChooseFor(PromptButton::AuthenticateFile, kTextFilter); });
    connect(ui_->authFailBrowse, &QToolButton::clicked, this,
            [this] { ChooseFor(PromptButton::AuthenticateFail, kWaveFilter); });
    connect(ui_->startPromptBrowse, &QToolButton::clicked, this,
            [this] { ChooseFor(PromptButton::StartPrompt, kWaveFilter); });
    connect(ui_->endPromptBrowse, &QToolButton::clicked, this,
            [this] { ChooseFor(PromptButton::EndPrompt, kWaveFilter); });
    connect(ui_->setResultSound, &QPushButton::clicked, this, [this] {
        CResultSoundDlg sounds(config_, messages_, chooser_, this);
        sounds.exec();
    });

    // The lambdas below keep this reference, so Answers() must go on returning the same object for
    // as long as the dialog lives.
    AnswerList& answers = model_.Answers();
    connect(ui_->answers, &QTreeWidget::itemClicked, this, [this, &answers](QTreeWidgetItem* item) {
        Do([&] { answers.ClickRow(ui_->answers->indexOfTopLevelItem(item)); });
    });
    connect(ui_->answerPath, &QLineEdit::textEdited, this, [this, &answers](const QString& text) {
        answers.SetPath(text.toStdString());
        // Outside Topics mode the field does not hold a wave path and must not turn red.
        MarkMissingWave(ui_->answerPath, answers.Mode() == AnswerMode::Topics);
    });
    connect(ui_->answerKey, &QLineEdit::textEdited, this,
            [&answers](const QString& text) { answers.SetAnswer(text.toStdString()); });
    connect(ui_->answerBrowse, &QToolButton::clicked, this, [this, &answers] {
        const QString path = chooser_(this, kWaveFilter);
        if (!path.isEmpty())
            Do([&] { answers.ChooseFile(path.toStdString()); });
    });
    connect(ui_->answerAdd, &QPushButton::clicked, this,
            [this, &answers] { Do([&] { answers.PressAdd(); }); });
    connect(ui_->answerDelete, &QPushButton::clicked, this,
            [this, &answers] { Do([&] { answers.PressDelete(); }); });
    connect(ui_->answerModify, &QPushButton::clicked, this,
            [this, &answers] { Do([&] { answers.PressModify(); }); });

    // The index is -1 while no source is chosen, which is how RefreshPorts leaves the box after
    // filling it.
    connect(ui_->leadingButton, &QPushButton::clicked, this,
            [this] { Do([this] { model_.Lead(ui_->leading->currentIndex()); }); });
    connect(ui_->apply, &QPushButton::clicked, this, [this] { Do([this] { model_.Apply(); }); });
    connect(ui_->ok, &QPushButton::clicked, this, &COptionsDlg::OnOk);
    connect(ui_->cancel, &QPushButton::clicked, this, &COptionsDlg::reject);
}

// Shared by the five prompt browse buttons: `button` tells the model which prompt the file is for,
// `filter` which files are offered. Cancelling changes nothing.
void COptionsDlg::ChooseFor(PromptButton button, const QString& filter) {
    const QString path = chooser_(this, filter);
    if (!path.isEmpty())
        Do([&] { model_.ChoosePromptFile(button, path.toStdString()); });
}

void COptionsDlg::OnPortClicked(int row) {
    Do([&] { model_.ClickPort(row); });
}

// The model decides whether the telephone dialog may open. The first Refresh shows the model's new
// state behind the modal dialog, the last one runs in every case, and TelDialogClosed is called
// only when the dialog was accepted.
void COptionsDlg::OnPortDoubleClicked(int row) {
    if (model_.DoubleClickPort(row)) {
        Refresh();
        CTelDlg tel(profile_, row, messages_, this);
        if (tel.exec() == QDialog::Accepted)
            model_.TelDialogClosed();
    }
    Refresh();
}

void COptionsDlg::OnTreeClicked(QTreeWidgetItem* item) {
    // RefreshTree stored the item's index in the model's list under UserRole.
    const int index = item->data(0, Qt::UserRole).toInt();
    Do([&] { model_.SelectItem(index); });
}

// Selection comes first, since MenuState() takes no item and is read after the model has been told
// which one was clicked.
void COptionsDlg::PrepareTreeMenu(int item) {
    Do([&] { model_.SelectItem(item); });
    const TreeMenuState state = model_.MenuState();
    menuAdd_->setEnabled(state.add);
    menuDelete_->setEnabled(state.remove);
    menuCancel_->setEnabled(state.cancel);
}

void COptionsDlg::OnTreeMenuRequested(const QPoint& pos) {
    QTreeWidgetItem* item = ui_->tree->itemAt(pos);
    // A right click on the empty part of the tree opens no menu.
    if (!item)
        return;
    // Only the index is handed on. A rebuild in RefreshTree deletes the items, so the pointer must
    // not be used after this call.
    PrepareTreeMenu(item->data(0, Qt::UserRole).toInt());
    // The position is in viewport coordinates, as itemAt expects, so it is the viewport that maps
    // it to the screen.
    treeMenu_.exec(ui_->tree->viewport()->mapToGlobal(pos));
}

// Gives null for -1 or an index past the end; setCurrentItem then leaves no item current.
QTreeWidgetItem* COptionsDlg::TreeItemAt(int item) const {
    return item >= 0 && item < static_cast<int>(treeItems_.size()) ? treeItems_[item] : nullptr;
}

void COptionsDlg::OnOk() {
    // A failed save keeps the dialog open: the operator was told which file.
    if (model_.Ok())
        QDialog::accept();
    else
        Refresh();
}

// Esc and the window's close button come here as well as Cancel, because QDialog sends them to
// reject(). When Cancel() returns false the dialog stays open.
void COptionsDlg::reject() {
    if (model_.Cancel())
        QDialog::reject();
}

// QDialog would press the default button on Enter, so Enter in a text field could set off a button
// by accident. Other keys, Esc among them, keep their usual handling.
void COptionsDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Safe to call after any change in the model, since each part reads the model afresh and none
// relies on what the widgets showed before.
void COptionsDlg::Refresh() {
    RefreshPorts();
    RefreshTree();
    RefreshNode();
    RefreshPrompts();
    RefreshAnswers();
}

void COptionsDlg::RefreshPorts() {
    const QSignalBlocker block(ui_->ports);
    const auto& rows = model_.Rows();
    ui_->ports->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string* texts[] = {&rows[r].no, &rows[r].type, &rows[r].note};
        for (int c = 0; c < 3; ++c) {
            const int row = static_cast<int>(r);
            // New cells have no item until one is set; the table then owns it, and later refreshes
            // only change its text.
            if (!ui_->ports->item(row, c))
                ui_->ports->setItem(row, c, new QTableWidgetItem);
            ui_->ports->item(row, c)->setText(Q(*texts[c]));
        }
    }
    ui_->ports->setEnabled(model_.PortsEnabled());
    ui_->ports->setCurrentCell(model_.CurrentPort(), 0);
    const QSignalBlocker blockLeading(ui_->leading);
    // Filled again only when the number of sources differs, so an ordinary refresh keeps the
    // operator's choice. Adding the first entry makes Qt select it, hence the -1 afterwards.
    if (ui_->leading->count() != static_cast<int>(model_.LeadingSources().size())) {
        ui_->leading->clear();
        for (const auto& source : model_.LeadingSources())
            ui_->leading->addItem(Q(source));
        ui_->leading->setCurrentIndex(-1);
    }
}

void COptionsDlg::RefreshTree() {
    const QSignalBlocker block(ui_->tree);
    // An unchanged revision leaves the items alone, which keeps the branches the operator folded
    // and the scroll position; only the selection below is renewed.
    if (shownRevision_ != model_.TreeRevision()) {
        shownRevision_ = model_.TreeRevision();
        ui_->tree->clear();
        treeItems_.clear();
        const QIcon icon(QStringLiteral(":/icons/options.png"));
        const auto& items = model_.Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TreeItem& shown = items[i];
            // A parent has to come before its children in Items(), because treeItems_ holds only
            // the items made so far. Item 2 with parent 1 finds treeItems_[1] ready.
            auto* item = shown.parent < 0 ? new QTreeWidgetItem(ui_->tree)
                                          : new QTreeWidgetItem(treeItems_[shown.parent]);
            item->setText(0, Q(shown.label));
            item->setData(0, Qt::UserRole, static_cast<int>(i));
            item->setIcon(0, icon);
            item->setSizeHint(0, QSize(0, kItemHeight));
            // The bound guards Working()[i] below against an item that has no entry. If a node is
            // misplaced and its file is missing too, the tip speaks of the file.
            if (i < model_.Working().size() && shown.missingFile) {
                item->setForeground(0, kMissingText);
                item->setToolTip(0, QStringLiteral("The wave file is missing: ") +
                                        Q(NodeWavePath(model_.Working()[i].value)));
            } else if (shown.misplaced) {
                item->setToolTip(
                    0, QStringLiteral("The parent of this node is missing: move it with Pos or delete it"));
            }
            treeItems_.push_back(item);
        }
        ui_->tree->expandAll();
    }
    ui_->tree->setCurrentItem(TreeItemAt(model_.SelectedItem()));
}

void COptionsDlg::RefreshNode() {
    const NodeFields& node = model_.Node();
    const QSignalBlocker blockType(ui_->serviceType);
    const QSignalBlocker blockPos(ui_->pos);
    ui_->serviceType->setCurrentIndex(node.serviceType);
    SetText(ui_->filePath, node.filePath);
    // Must follow SetText, as the check reads the path from the field itself.
    MarkMissingWave(ui_->filePath, node.serviceType == kNormal);
    ui_->filePath->setEnabled(node.filePathEnabled);
    ui_->filePathBrowse->setEnabled(node.filePathEnabled);
    SetText(ui_->upperLevel, node.upperLevel);
    // Pos 1 selects index 0; a pos of 0 would give -1, which leaves the box without a choice.
    ui_->pos->setCurrentIndex(node.pos - 1);
    ui_->pos->setEnabled(node.posEnabled);
    ui_->authenticate->setChecked(node.authenticate);
}

void COptionsDlg::RefreshPrompts() {
    const PromptFields& p = model_.Prompts();
    SetText(ui_->errorPrompt, p.errorPrompt);
    SetText(ui_->authFile, p.authFile);
    SetText(ui_->authFail, p.authFail);
    SetText(ui_->startPrompt, p.startPrompt);
    SetText(ui_->endPrompt, p.endPrompt);
    // Label, field and button are hidden together so that no part of the row stays behind. The
    // casts give the list one element type, without which the loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(ui_->startPromptLabel), static_cast<QWidget*>(ui_->startPrompt),
                       static_cast<QWidget*>(ui_->startPromptBrowse)})
        w->setVisible(p.startRowShown);
    for (QWidget* w : {static_cast<QWidget*>(ui_->endPromptLabel), static_cast<QWidget*>(ui_->endPrompt),
                       static_cast<QWidget*>(ui_->endPromptBrowse)})
        w->setVisible(p.endRowShown);
    ui_->setResultSound->setVisible(p.resultSoundShown);
}

void COptionsDlg::RefreshAnswers() {
    AnswerList& answers = model_.Answers();
    const bool topics = answers.Mode() == AnswerMode::Topics;
    // Labels and column sizing depend only on the mode, so they are set when it changes and not on
    // every refresh.
    if (shownMode_ != answers.Mode()) {
        shownMode_ = answers.Mode();
        if (topics)
            ui_->answers->setHeaderLabels(
                {QStringLiteral("No"), QStringLiteral("FilePath"), QStringLiteral("Answer")});
        else
            ui_->answers->setHeaderLabels({QStringLiteral("No"), QStringLiteral("ID")});
        // "No" and "Answer" as wide as their texts, the path or ID the rest:
        // every header reads whole at any width of the list.
        QHeaderView* header = ui_->answers->header();
        // Runs after the labels are set, because setHeaderLabels may add columns, and each of them
        // needs its resize mode.
        for (int c = 0; c < header->count(); ++c)
            header->setSectionResizeMode(c, c == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    {
        const QSignalBlocker block(ui_->answers);
        FillList(ui_->answers, answers.Rows());
        // FillList has removed the selection along with the items. For a row that does not exist
        // topLevelItem returns null, and no row is current.
        ui_->answers->setCurrentItem(ui_->answers->topLevelItem(answers.SelectedRow()));
    }
    // This changing text is why the constructor lists the label among those that get no mnemonic.
    ui_->answerFieldLabel->setText(Q(answers.FieldLabel()));
    // "User ID:" is read out as "User ID". The last character is cut whatever it is, so the
    // model's label has to end with the colon.
    ui_->answerPath->setAccessibleName(Q(answers.FieldLabel()).chopped(1)); // without its ':'
    SetText(ui_->answerPath, answers.Path());
    MarkMissingWave(ui_->answerPath, topics);
    SetText(ui_->answerKey, answers.Answer());
    ui_->answerPath->setEnabled(answers.PathEnabled());
    for (QWidget* w : {static_cast<QWidget*>(ui_->answerBrowse), static_cast<QWidget*>(ui_->answerKeyLabel),
                       static_cast<QWidget*>(ui_->answerKey)}) {
        // Shown and enabled are separate answers from the model: the topic fields can be visible
        // and still locked.
        w->setVisible(answers.TopicFieldsShown());
        w->setEnabled(answers.TopicFieldsEnabled());
    }
    // Captions and enabled states both come from the model, so the buttons' wording changes there
    // and not here.
    ui_->answerAdd->setText(Q(answers.AddCaption()));
    ui_->answerModify->setText(Q(answers.ModifyCaption()));
    ui_->answerAdd->setEnabled(answers.AddEnabled());
    ui_->answerDelete->setEnabled(answers.DeleteEnabled());
    ui_->answerModify->setEnabled(answers.ModifyEnabled());
}

} // namespace ivr::ui
