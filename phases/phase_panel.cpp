/*
 * Runs the lower band of the phase editor, a Qt widget that builds its controls and grid in the
 * constructor and then works through the phase file held in phase_file_ and the code table.
 * FormShow opens both files and fills the grid model and the group code list; Save, Modify and
 * Delete each change the file and then call FillGrid, which reads every record back into the
 * model. The amount fields share one rule through their exit checks: a positive value in one field
 * sets the other to "0". A focus watch records which amount field was last used, so Save can
 * re-run those checks in the right order.
 */
#include "phase_panel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "field_exit.h"
#include "group_budget_dialog.h"
#include "phase_grid.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

// The popup list is wider than the two-character edit field so that each code's description can be
// read; it shows eight items before it scrolls.
constexpr int kGroupListWidth = 550;
constexpr int kGroupListRows = 8;
// Added after a "\r" to messages about failures the user cannot put right alone.
constexpr char kContact[] = "Please contact Halvard, Inc. for assistance.";

std::string Text(const QString& text) { return text.toStdString(); }
// A null field, such as a lookup field that has been deleted, reads as empty, so Save reports it
// as missing.
std::string Trimmed(const QLineEdit* field) {
  return field ? TrimBlanks(Text(field->text())) : std::string();
}

// The description part of a group code list item.
QString ItemDescription(const QString& item) { return item.mid(3, 60); }

}  // namespace

TPhasePanel::TPhasePanel(QWidget* parent)
    : QWidget(parent),
      ComboBoxGroupCode(new QComboBox(this)),
      LabelGroup(new QLabel(this)),
      HoursEdit(new QLineEdit(this)),
      DollarsEdit(new QLineEdit(this)),
      BitBtnSave(new QPushButton(QStringLiteral("&Save New Record"), this)),
      ExitBitBtn(new QPushButton(QStringLiteral("E&xit"), this)),
      StringGridPhases(new QTableView(this)),
      BitBtnEdit(new QPushButton(QStringLiteral("&Modify Highlighted Record"), this)),
      BitBtnDelete(new QPushButton(QStringLiteral("&Delete Highlighted Record"), this)),
      LabelCCA(new QLabel(this)),
      LabelPhone1(new QLabel(this)),
      phases_(new PhaseGridModel(this)) {
  // The combo is editable but never gains items: the user types a code of at most two characters,
  // and the list only offers the fee group codes that FillGroupCodes loads.
  ComboBoxGroupCode->setObjectName(QStringLiteral("ComboBoxGroupCode"));
  ComboBoxGroupCode->setEditable(true);
  ComboBoxGroupCode->setInsertPolicy(QComboBox::NoInsert);
  // With no completer, typing "A" is not expanded to a list item, so textEdited only reaches two
  // characters when the user types them.
  ComboBoxGroupCode->setCompleter(nullptr);
  ComboBoxGroupCode->lineEdit()->setMaxLength(2);
  ComboBoxGroupCode->setMaxVisibleItems(kGroupListRows);
  ComboBoxGroupCode->view()->setMinimumWidth(kGroupListWidth);
  LabelGroup->setObjectName(QStringLiteral("LabelGroup"));
  HoursEdit->setObjectName(QStringLiteral("HoursEdit"));
  // Hours is capped at its stored width as the user types. Dollars has no cap, so
  // DollarsEditExit's length check is what refuses a ninth digit.
  HoursEdit->setMaxLength(static_cast<int>(kPhaseHoursWidth));
  DollarsEdit->setObjectName(QStringLiteral("DollarsEdit"));
  BitBtnSave->setObjectName(QStringLiteral("BitBtnSave"));
  ExitBitBtn->setObjectName(QStringLiteral("ExitBitBtn"));
  BitBtnEdit->setObjectName(QStringLiteral("BitBtnEdit"));
  BitBtnDelete->setObjectName(QStringLiteral("BitBtnDelete"));
  LabelCCA->setObjectName(QStringLiteral("LabelCCA"));
  LabelPhone1->setObjectName(QStringLiteral("LabelPhone1"));
  // With auto-default off, pressing Return in a field does not press one of these buttons.
  for (QPushButton* button : {BitBtnSave, ExitBitBtn, BitBtnEdit, BitBtnDelete}) {
    button->setAutoDefault(false);
  }

  StringGridPhases->setObjectName(QStringLiteral("StringGridPhases"));
  // Only exactly 120 logical dots per inch gives the long "Group Code" title. Any other value,
  // such as 96 or 144, gives "Grp Code".
  phases_->SetWideTitles(logicalDpiX() == 120);
  StringGridPhases->setModel(phases_);
  StringGridPhases->setItemDelegate(new PhaseGridDelegate(StringGridPhases));
  // Whole single rows are selected and the cells are never edited, so the current row is the
  // record that Modify and Delete act on.
  StringGridPhases->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGridPhases->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGridPhases->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGridPhases->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StringGridPhases->verticalHeader()->hide();
  // Tab leaves the grid for Modify instead of moving from cell to cell.
  StringGridPhases->setTabKeyNavigation(false);
  {
    // Group Code a little narrower than the others, Hours half as wide,
    // Dollars 30 pixels wider than Hours.
    QHeaderView* header = StringGridPhases->horizontalHeader();
    // Example: with a default section size of 100, the columns are 100, 100, 92, 50 and 80, and
    // the grid is 25 + 422 = 447 pixels wide.
    const int standard = header->defaultSectionSize();
    header->resizeSection(PhaseGridModel::kGroupCode, standard - 8);
    header->resizeSection(PhaseGridModel::kHours, standard / 2);
    header->resizeSection(PhaseGridModel::kDollars, standard / 2 + 30);
    int width = 25;
    for (int column = 0; column < PhaseGridModel::kColumnCount; ++column) {
      width += header->sectionSize(column);
    }
    // The vertical scroll bar is always shown, so this fixed width holds whether or not the rows
    // overflow the view.
    StringGridPhases->setFixedWidth(width);
  }

  auto* entry = new QGridLayout;
  entry->addWidget(new QLabel(QStringLiteral("Group Code"), this), 0, 0);
  entry->addWidget(ComboBoxGroupCode, 0, 1);
  entry->addWidget(LabelGroup, 0, 2, 1, 3);
  entry->addWidget(new QLabel(QStringLiteral("Hours"), this), 1, 0);
  entry->addWidget(HoursEdit, 1, 1);
  entry->addWidget(new QLabel(QStringLiteral("Dollars"), this), 1, 2);
  entry->addWidget(DollarsEdit, 1, 3);
  entry->setColumnStretch(4, 1);
  auto* client = new QHBoxLayout;
  client->addWidget(new QLabel(QStringLiteral("CCA"), this));
  client->addWidget(LabelCCA);
  client->addSpacing(12);
  client->addWidget(LabelPhone1);
  client->addStretch(1);
  auto* save = new QHBoxLayout;
  save->addWidget(BitBtnSave);
  save->addStretch(1);
  save->addWidget(ExitBitBtn);
  auto* change = new QHBoxLayout;
  change->addStretch(1);
  change->addWidget(BitBtnEdit);
  change->addWidget(BitBtnDelete);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(client);
  layout->addLayout(entry);
  layout->addLayout(save);
  layout->addWidget(StringGridPhases, 1);
  layout->addLayout(change);

  // The tab chain runs from the entry fields through Save and Exit, then to the grid and to Modify
  // and Delete. SynthesizeTab relies on it to move from the combo to Hours.
  setTabOrder(ComboBoxGroupCode, HoursEdit);
  setTabOrder(HoursEdit, DollarsEdit);
  setTabOrder(DollarsEdit, BitBtnSave);
  setTabOrder(BitBtnSave, ExitBitBtn);
  setTabOrder(ExitBitBtn, StringGridPhases);
  setTabOrder(StringGridPhases, BitBtnEdit);
  setTabOrder(BitBtnEdit, BitBtnDelete);

  // activated fires only when the user picks a list item. textEdited fires only on typing, so
  // setEditText in the close-up handler does not also trigger the change handler and send a second
  // Tab.
  connect(ComboBoxGroupCode, &QComboBox::activated, this,
          [this](int index) { ComboBoxGroupCodeCloseUp(index); });
  connect(ComboBoxGroupCode->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { ComboBoxGroupCodeChange(text); });
  connect(BitBtnSave, &QPushButton::clicked, this, [this] { BitBtnSaveClick(); });
  connect(ExitBitBtn, &QPushButton::clicked, this, [this] { emit ExitRequested(); });
  connect(BitBtnEdit, &QPushButton::clicked, this, [this] { BitBtnEditClick(); });
  connect(BitBtnDelete, &QPushButton::clicked, this, [this] { BitBtnDeleteClick(); });
  // Records the amount field that last gained the focus, so CheckAmountsForSave can tell which
  // field may still hold an unchecked value.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == HoursEdit || now == DollarsEdit) last_amount_field_ = static_cast<QLineEdit*>(now);
  });
  // Each check gets the field, the Exit button and its exit rule. A false result from the rule
  // means the text was refused.
  new FieldExitCheck(HoursEdit, ExitBitBtn, [this] { return HoursEditExit(); });
  new FieldExitCheck(DollarsEdit, ExitBitBtn, [this] { return DollarsEditExit(); });
}

// The focus watch goes first: the band's controls, deleted after this, move
// the focus as they go.
TPhasePanel::~TPhasePanel() { disconnect(focus_watch_); }

void TPhasePanel::SetLookupFields(QLineEdit* client_code, QLineEdit* case_suffix) {
  client_code_ = client_code;
  case_suffix_ = case_suffix;
}

// Only Dollars is disabled. HoursEditExit still writes "0" into it, so every hours budget is
// stored with Dollars "0".
void TPhasePanel::SetHoursOnly(bool hours_only) { DollarsEdit->setEnabled(!hours_only); }

void TPhasePanel::SetClientDetails(const QString& cca, const QString& phone1) {
  LabelCCA->setText(cca);
  LabelPhone1->setText(phone1);
}

void TPhasePanel::SetGroupBudgetDialog(TGrpHrsF* dialog) { dialog_ = dialog; }

TGrpHrsF& TPhasePanel::GroupBudgetDialog() {
  // The dialog is made on first use and owned by the band. Because dialog_ is a QPointer, a
  // borrowed dialog that has been deleted reads as null, and a new one is made.
  if (!dialog_) dialog_ = new TGrpHrsF(this);
  return *dialog_;
}

TPhasePanel::ShowOutcome TPhasePanel::FormShow(const std::string& data_dir) {
  // The path is built only for the messages; the calls below take the folder itself.
  const std::string path = PhaseFile::PathIn(data_dir);
  std::string reason;
  if (!PhaseFile::CreateIfMissing(data_dir, reason)) {
    platform::ShowError("Unable to create the file " + path + ".\r" + kContact);
    return ShowOutcome::kEndProgram;
  }
  try {
    // When the open fails, the band returns without filling the grid or the group code list.
    phase_file_.Open(data_dir);
  } catch (const Abort&) {
    platform::ShowError("Unable to open " + path + ".\r" + kContact);
    return ShowOutcome::kWithoutPhaseFile;
  }
  // The grid is filled before the code table is opened, so even a kEndProgram outcome from here
  // leaves the phase records loaded.
  FillGrid();
  if (!FillGroupCodes()) return ShowOutcome::kEndProgram;
  return ShowOutcome::kReady;
}

void TPhasePanel::CloseFiles() {
  try {
    if (phase_file_.IsOpen()) phase_file_.Close();
    if (IsFileOpen(kCodeTableFile)) CloseRecordFile(kCodeTableFile);
  } catch (const Abort& e) {
    platform::ShowError(e.message());
  }
}

bool TPhasePanel::FillGroupCodes() {
  // The program ends when the code table cannot be opened; the band says so
  // to the editor instead of ending the process.
  const bool raise = RecordSettings().RaiseOnOpenFailure;
  // The setting is switched on for this one open so a failure comes back as an exception. It is
  // restored on both paths, and the tests check that it reads false afterwards.
  RecordSettings().RaiseOnOpenFailure = true;
  try {
    OpenStandardFile(kCodeTableFile);
  } catch (const std::exception&) {
    RecordSettings().RaiseOnOpenFailure = raise;
    return false;  // OpenStandardFile showed why
  }
  RecordSettings().RaiseOnOpenFailure = raise;

  // The fee group codes: type "G", transaction type "F".
  group_codes_.clear();
  try {
    // Key 1 of the code table starts with the type and transaction type at offsets 4 and 5. A
    // greater-or-equal search for "GF" lands on the first fee group record.
    SetKeyNumber(kCodeTableFile, 1);
    std::string record(static_cast<size_t>(GetRecordLength(kCodeTableFile)), '\0');
    bool at_end = false;
    bool found = ReadByKey(kCodeTableFile, "GF", record, at_end, kSearchGreaterOrEqual);
    // The loop stops at the first record that is outside the "GF" range or too short. Each item is
    // the 2-character code at offset 6, one blank, and the trimmed 60-character description at
    // offset 11, for example "AB Appeals - briefing and argument".
    while (found && !at_end && record.size() >= 71 && record.compare(4, 2, "GF") == 0) {
      group_codes_.append(QString::fromStdString(record.substr(6, 2) + " " +
                                                 TrimBlanks(record.substr(11, 60))));
      ReadNext(kCodeTableFile, record, at_end, kNoLock);
    }
  } catch (const Abort& e) {
    platform::ShowError(e.message());
  }
  // No item is selected and the edit text is blank, so the user starts from an empty group code
  // and LabelGroup is not changed.
  ComboBoxGroupCode->clear();
  ComboBoxGroupCode->addItems(group_codes_);
  ComboBoxGroupCode->setCurrentIndex(-1);
  ComboBoxGroupCode->setEditText(QString());
  return true;
}

void TPhasePanel::FillGrid() {
  // Without an open phase file the grid keeps its rows but shows them all blank.
  if (!phase_file_.IsOpen()) {
    phases_->Clear();
    return;
  }
  try {
    phases_->SetRecords(phase_file_.ReadAll());
  } catch (const Abort& e) {
    phases_->Clear();
    platform::ShowError(e.message());
  }
  // On the first fill no row is current, so the first row is highlighted and HighlightedRow has a
  // real row to return.
  if (!StringGridPhases->currentIndex().isValid()) {
    StringGridPhases->setCurrentIndex(phases_->index(0, 0));
  }
}

int TPhasePanel::HighlightedRow() const {
  const QModelIndex current = StringGridPhases->currentIndex();
  // With no current index, Modify and Delete act on row 0.
  return current.isValid() ? current.row() : 0;
}

void TPhasePanel::SynthesizeTab() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) focus = window()->focusWidget();  // no window of the program active
  if (focus) {
    // The press and release are posted, not sent, so the focus moves only after the current
    // handler has returned and the combo has finished updating its text.
    QCoreApplication::postEvent(focus,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    QCoreApplication::postEvent(focus,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
  }
}

void TPhasePanel::ComboBoxGroupCodeCloseUp(int index) {
  const QString item = ComboBoxGroupCode->itemText(index);
  // A blank list item leaves the code, the label and the focus as they were.
  if (TrimBlanks(Text(item)).empty()) return;
  LabelGroup->setText(ItemDescription(item));
  // Only the two-character code goes into the edit field, which holds at most two characters. For
  // example, the item "CO Corporate and commercial" leaves "CO" in the field and the description
  // in LabelGroup.
  ComboBoxGroupCode->setEditText(item.left(2));
  SynthesizeTab();
}

void TPhasePanel::ComboBoxGroupCodeChange(const QString& text) {
  // Only a complete two-character code moves on. Typing the first character of "AB" does nothing.
  if (text.size() != 2) return;
  for (const QString& item : group_codes_) {
    if (item.left(2) == text) {
      LabelGroup->setText(ItemDescription(item));
      break;
    }
  }
  // The focus moves on even when no list item matches the code; in that case LabelGroup keeps its
  // previous text.
  SynthesizeTab();
}

bool TPhasePanel::HoursEditExit() {
  const std::string hours = Trimmed(HoursEdit);
  // A blank field passes, so the user can leave Hours empty and enter dollars instead.
  if (hours.empty()) return true;
  const std::optional<int32_t> value = WholeNumber(hours);
  if (!value) {
    platform::ShowError("Only whole number values are allowed in the hours field.");
    return false;
  }
  // The length is that of the trimmed text, so a minus sign counts as a character.
  if (hours.size() > kPhaseHoursWidth) {
    platform::ShowError(AmountTooLongText("hours", kPhaseHoursWidth));
    return false;
  }
  // Only a positive value turns the entry into an hours budget. For example, "10" sets Dollars to
  // "0" and jumps to Save, while "-3" or "0" leaves Dollars untouched and lets the focus follow
  // the tab order.
  if (*value > 0) {
    DollarsEdit->setText(QStringLiteral("0"));
    BitBtnSave->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

bool TPhasePanel::DollarsEditExit() {
  const std::string dollars = Trimmed(DollarsEdit);
  if (dollars.empty()) return true;
  const std::optional<int32_t> value = WholeNumber(dollars);
  if (!value) {
    platform::ShowError("Only whole number values are allowed in the dollars field.");
    return false;
  }
  if (dollars.size() > kPhaseDollarsWidth) {
    platform::ShowError(AmountTooLongText("dollars", kPhaseDollarsWidth));
    return false;
  }
  // Unlike the hours rule, this one does not move the focus; Tab carries on to Save.
  if (*value > 0) HoursEdit->setText(QStringLiteral("0"));
  return true;
}

bool TPhasePanel::CheckAmountsForSave() {
  // The amount field last in the focus may not have been checked (the
  // focus is still in it, or went to Save by its shortcut): its exit rule,
  // with its effect on the other field, comes first.
  const bool dollars_first = last_amount_field_ == DollarsEdit;
  // Example: the user tabs out of Hours "30", which sets Dollars to "0", then types "4500" over it
  // and presses Alt+S. Dollars goes first and sets Hours to "0"; Hours "0" then changes nothing.
  // Running Hours first would have reset Dollars to "0".
  QLineEdit* order[] = {dollars_first ? DollarsEdit : HoursEdit,
                        dollars_first ? HoursEdit : DollarsEdit};
  for (QLineEdit* field : order) {
    const bool ok = field == HoursEdit ? HoursEditExit() : DollarsEditExit();
    if (!ok) {
      // The refused field takes the focus, so the user lands on the value that has to change.
      field->setFocus(Qt::OtherFocusReason);
      return false;
    }
  }
  return true;
}

std::string TPhasePanel::HoursOrDollarsRuleMessage(const std::string& client,
                                                   const std::string& suffix) const {
  for (const PhaseRecord& record : phases_->Records()) {
    // Stored fields are padded, so both sides are compared trimmed. Because the grid is sorted by
    // key, the first match is the case's lowest group code.
    if (TrimBlanks(record.ClientCode) != client || TrimBlanks(record.CaseSuffix) != suffix) {
      continue;
    }
    // Only the case's first phase in the grid is looked at.
    const bool row_hours =
        !TrimBlanks(PhaseGridModel::CellText(record, PhaseGridModel::kHours)).empty();
    const bool row_dollars =
        !TrimBlanks(PhaseGridModel::CellText(record, PhaseGridModel::kDollars)).empty();
    const auto message = [&](const char* basis, const char* entry) {
      return "One or more previous entries for " + client + "-" + suffix + " budget " + basis +
             "\r\rThe entry you are attempting " + entry +
             "\r\rThis is not allowed. Budgeting for any one case must be by "
             "hours or dollars, not both.";
    };
    // Hours "0" marks a dollars entry. A case whose first phase shows hours refuses it. With "0"
    // in both fields this check comes before the dollars one.
    if (Trimmed(HoursEdit) == "0" && row_hours) {
      return message("on an hourly basis.", "to save budgets by dollars.");
    }
    if (Trimmed(DollarsEdit) == "0" && row_dollars) {
      return message("on a dollar basis.", "to save budgets by hours.");
    }
    // The first matching record decides; later phases of the same case are never looked at.
    return std::string();
  }
  return std::string();
}

void TPhasePanel::BitBtnSaveClick() {
  const std::string client = Trimmed(client_code_);
  const std::string suffix = Trimmed(case_suffix_);
  if (client.empty()) {
    platform::ShowError("A Client Code is required.");
    if (client_code_) client_code_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (suffix.empty()) {
    platform::ShowError("A Case Suffix is required.");
    if (case_suffix_) case_suffix_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The group code is only required to be non-blank here. Whether it is on the list is not
  // checked.
  if (TrimBlanks(Text(ComboBoxGroupCode->currentText())).empty()) {
    platform::ShowError("A Group Code is required.");
    ComboBoxGroupCode->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The amount rules run before the empty check, because an exit rule can fill the other field
  // with "0".
  if (!CheckAmountsForSave()) return;
  if (Trimmed(HoursEdit).empty() && Trimmed(DollarsEdit).empty()) {
    platform::ShowError("Please enter a value in the Hours field or the Dollars field.");
    HoursEdit->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Example: the case has "AB" with Dollars 500 and the entry is Hours 10. HoursEditExit set
  // Dollars to "0", so the dollar-basis message is shown.
  if (std::string refusal = HoursOrDollarsRuleMessage(client, suffix); !refusal.empty()) {
    platform::ShowError(refusal);
    HoursEdit->setFocus(Qt::OtherFocusReason);
    return;
  }
  const std::string text = PhaseRecordText(client, suffix, Text(ComboBoxGroupCode->currentText()),
                                           Trimmed(HoursEdit), Trimmed(DollarsEdit));
  try {
    phase_file_.Insert(text);
  } catch (const Abort& e) {
    // A failed insert with status 5, or one whose message mentions "duplicate", is reported as an
    // existing record; for example, a second "AB" phase for the same client and suffix.
    if (e.status() == 5 || e.message().find("duplicate") != std::string::npos) {
      platform::ShowError("This record already exists in the file.");
    } else {
      platform::ShowError(
          "This record could not be saved. The following error was encountered:\r\r" +
          e.message());
    }
  }
  // The grid is refilled whether or not the insert succeeded.
  FillGrid();
}

void TPhasePanel::BitBtnEditClick() {
  const PhaseRecord* row = phases_->RecordAt(HighlightedRow());
  if (!row) return;  // a blank row: nothing to modify
  // The code works from a copy of the record, because the refill after the dialog replaces the
  // model's records through SetRecords.
  const PhaseRecord record = *row;

  QString code;
  QString description;
  // When no list item matches the stored code, the dialog opens with an empty code and
  // description.
  for (const QString& item : group_codes_) {
    if (item.left(2) == QString::fromStdString(record.GroupCode)) {
      code = item.left(2);
      description = ItemDescription(item);
      break;
    }
  }
  const std::string hours_cell = TrimBlanks(PhaseGridModel::CellText(record, PhaseGridModel::kHours));
  // The basis follows the grid cells. Example: Hours "   12" and Dollars "       0" give an hours
  // phase with amount "12"; Hours "0" would show blank and select the dollars cell.
  const bool in_hours = !hours_cell.empty();
  const std::string amount =
      in_hours ? hours_cell
               : TrimBlanks(PhaseGridModel::CellText(record, PhaseGridModel::kDollars));
  TGrpHrsF& dialog = GroupBudgetDialog();
  dialog.Prepare(group_codes_, code, description, QString::fromStdString(amount),
                 in_hours ? QStringLiteral("Hours") : QStringLiteral("Dollars"));
  const std::optional<GroupBudget> budget = dialog.Edit();
  if (!budget) return;

  // The phase keeps its basis: the dialog's amount goes into the same field, and the other field
  // is written as "0".
  const std::string text =
      in_hours ? PhaseRecordText(record.ClientCode, record.CaseSuffix, budget->GroupCode,
                                 budget->Amount, "0")
               : PhaseRecordText(record.ClientCode, record.CaseSuffix, budget->GroupCode, "0",
                                 budget->Amount);
  try {
    // The record is found by its old key, so a change of group code rewrites the key. When the
    // record is gone, the grid is left unrefilled and still shows the record.
    if (phase_file_.Replace(record.Key(), text) == PhaseFile::Change::kNotFound) {
      platform::ShowError(std::string("Unable to locate the record you wish to modify.\r") +
                          kContact);
      return;
    }
  } catch (const Abort& e) {
    platform::ShowError("Error: " + e.message());
  }
  // A record-layer failure, such as the new group code being taken, is shown after "Error: " and
  // the grid is refilled from the file.
  FillGrid();
}

void TPhasePanel::BitBtnDeleteClick() {
  const PhaseRecord* row = phases_->RecordAt(HighlightedRow());
  if (!row) return;  // a blank row: nothing to delete
  // The key is taken before the question is asked. If the record has been deleted meanwhile, the
  // delete reports that it could not be found, and the grid keeps showing the record.
  const std::string key = row->Key();
  if (!platform::AskYesNo("Are you sure you want to delete the highlighted record?")) return;
  try {
    if (phase_file_.Delete(key) == PhaseFile::Change::kNotFound) {
      platform::ShowError(
          std::string("The record you wish to delete could not be located. It may have been "
                      "deleted by another user.\r") +
          kContact);
      return;
    }
  } catch (const Abort& e) {
    platform::ShowError(
        "The highlighted record could not be deleted. The following error was encountered:\r\r" +
        e.message());
  }
  FillGrid();
}

}  // namespace cv
