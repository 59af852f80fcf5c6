/*
 * Builds and runs the modal dialog that edits one phase record's group code and amount. Prepare
 * fills the controls, then Edit runs exec() and returns the values only when Save closed the
 * dialog. The amount is checked twice: by a FieldExitCheck when the focus leaves the field for
 * another control, and again by Save, which also requires a code and an amount.
 * group_budget_saved_ is cleared on every show, so a dialog reused for several records reports
 * only its latest Save.
 */
#include "group_budget_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "field_exit.h"
#include "phase_file.h"
#include "platform/message_service.h"

namespace cv {

namespace {

// The dropped-down group list: its minimum width in pixels and the rows it shows before scrolling.
constexpr int kGroupListWidth = 550;
constexpr int kGroupListRows = 8;

// Converts with toStdString, which gives UTF-8, for the string helpers and the messages.
std::string Text(const QString& text) { return text.toStdString(); }

}  // namespace

std::string AmountTooLongText(const std::string& name, size_t width) {
  return "The " + name + " field takes at most " + std::to_string(width) + " characters.";
}

TGrpHrsF::TGrpHrsF(QWidget* parent)
    : QDialog(parent),
      ComboBoxModGroupCode(new QComboBox(this)),
      LabelModGroup(new QLabel(this)),
      Label3(new QLabel(QStringLiteral("Hours"), this)),
      ModHoursDollarsEdit(new QLineEdit(this)),
      BitBtnSave(new QPushButton(QStringLiteral("&Save"), this)),
      ExitBitBtn(new QPushButton(QStringLiteral("E&xit"), this)) {
  setObjectName(QStringLiteral("GrpHrsF"));
  setWindowTitle(QStringLiteral("Modifying Fee Budget Phase Record"));
  setModal(true);

  ComboBoxModGroupCode->setObjectName(QStringLiteral("ComboBoxModGroupCode"));
  // Editable with no insertion and no completer: a code not in the list is kept as typed (for
  // example "ZQ"), and the edit holds at most the two code characters.
  ComboBoxModGroupCode->setEditable(true);
  ComboBoxModGroupCode->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxModGroupCode->setCompleter(nullptr);
  ComboBoxModGroupCode->lineEdit()->setMaxLength(2);
  ComboBoxModGroupCode->setMaxVisibleItems(kGroupListRows);
  ComboBoxModGroupCode->view()->setMinimumWidth(kGroupListWidth);
  LabelModGroup->setObjectName(QStringLiteral("LabelModGroup"));
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ModHoursDollarsEdit->setObjectName(QStringLiteral("ModHoursDollarsEdit"));
  BitBtnSave->setObjectName(QStringLiteral("BitBtnSave"));
  ExitBitBtn->setObjectName(QStringLiteral("ExitBitBtn"));
  // Without auto-default, Return in a field presses neither button.
  BitBtnSave->setAutoDefault(false);
  ExitBitBtn->setAutoDefault(false);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Group Code"), this), 0, 0, Qt::AlignRight);
  fields->addWidget(ComboBoxModGroupCode, 0, 1);
  fields->addWidget(LabelModGroup, 0, 2);
  fields->addWidget(Label3, 1, 0);
  fields->addWidget(ModHoursDollarsEdit, 1, 1);
  fields->setColumnStretch(2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtnSave);
  buttons->addWidget(ExitBitBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);

  setTabOrder(ComboBoxModGroupCode, ModHoursDollarsEdit);
  setTabOrder(ModHoursDollarsEdit, BitBtnSave);
  setTabOrder(BitBtnSave, ExitBitBtn);

  connect(BitBtnSave, &QPushButton::clicked, this, [this] { BitBtnSaveClick(); });
  connect(ExitBitBtn, &QPushButton::clicked, this, [this] { ExitBitBtnClick(); });
  // activated fires only for a user's pick from the list, not for Prepare's setEditText.
  connect(ComboBoxModGroupCode, &QComboBox::activated, this,
          [this](int index) { ComboBoxModGroupCodeCloseUp(index); });
  // The check is a Qt child of the amount edit, so the edit owns it and no pointer is kept here;
  // leaving the field for Exit is not checked.
  new FieldExitCheck(ModHoursDollarsEdit, ExitBitBtn, [this] { return ModHoursDollarsEditExit(); });
}

void TGrpHrsF::Prepare(const QStringList& items, const QString& code,
                       const QString& description, const QString& amount,
                       const QString& amount_label) {
  ComboBoxModGroupCode->clear();
  ComboBoxModGroupCode->addItems(items);
  // With no current item, the edit shows the record's code exactly, even a code missing from the
  // list. setEditText comes after clear and setCurrentIndex because those would overwrite the edit
  // text.
  ComboBoxModGroupCode->setCurrentIndex(-1);
  ComboBoxModGroupCode->setEditText(code);
  LabelModGroup->setText(description);
  ModHoursDollarsEdit->setText(amount);
  Label3->setText(amount_label);
}

std::optional<GroupBudget> TGrpHrsF::Edit() {
  // The flag is set by BitBtnSaveClick just before accept(), so Exit, Escape or closing the window
  // all give nullopt. The code is returned untrimmed; the amount is trimmed.
  exec();
  if (!group_budget_saved_) return std::nullopt;
  return GroupBudget{Text(ComboBoxModGroupCode->currentText()),
                     TrimBlanks(Text(ModHoursDollarsEdit->text()))};
}

void TGrpHrsF::showEvent(QShowEvent* event) {
  // Runs before the base show, so the saved flag is already cleared when the window appears.
  FormShow();
  QDialog::showEvent(event);
}

// Positioned only on the first show; later shows keep wherever the user moved it.
void TGrpHrsF::FormShow() {
  group_budget_saved_ = false;
  if (placed_) return;
  placed_ = true;
  // Centred across the screen the first time, a third of the way down the
  // window it edits for (the screen when it has none).
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    const QRect over = parentWidget() ? parentWidget()->window()->frameGeometry() : area;
    // Example: available area 0,0 1920x1040, dialog 400x150, parent frame top 100 and height 600:
    // x = (1920-400)/2 = 760, y = 100 + (600-150)/3 = 250.
    move(area.left() + (area.width() - width()) / 2, over.top() + (over.height() - height()) / 3);
  }
}

std::string TGrpHrsF::AmountName() const { return TrimBlanks(Text(Label3->text())); }

size_t TGrpHrsF::AmountWidth() const {
  // Any label other than exactly "Hours" after trimming takes the dollars width.
  return AmountName() == "Hours" ? kPhaseHoursWidth : kPhaseDollarsWidth;
}

// Items are "XX description": "LT Litigation" puts "Litigation" (from offset 3, at most 60
// characters) in the label and "LT" in the edit. A blank item changes nothing.
void TGrpHrsF::ComboBoxModGroupCodeCloseUp(int index) {
  const QString item = ComboBoxModGroupCode->itemText(index);
  if (TrimBlanks(Text(item)).empty()) return;
  LabelModGroup->setText(item.mid(3, 60));
  ComboBoxModGroupCode->setEditText(item.left(2));
}

bool TGrpHrsF::ModHoursDollarsEditExit() {
  const std::string amount = TrimBlanks(Text(ModHoursDollarsEdit->text()));
  // A blank amount passes here; only Save refuses a blank amount, so the user can leave an empty
  // field.
  if (amount.empty()) return true;
  if (!WholeNumber(amount)) {
    platform::ShowError("Only whole number values are allowed in the " + AmountName() +
                        " field.");
    return false;
  }
  // The length is measured on the trimmed text, including any sign: "123456" as Hours is 6
  // characters, over the limit of 5, so it is refused.
  if (amount.size() > AmountWidth()) {
    platform::ShowError(AmountTooLongText(AmountName(), AmountWidth()));
    return false;
  }
  return true;
}

void TGrpHrsF::BitBtnSaveClick() {
  // Checks run in order: code, blank amount, then the amount's value. Each refusal shows one
  // message and returns the focus to the field at fault.
  if (TrimBlanks(Text(ComboBoxModGroupCode->currentText())).empty()) {
    platform::ShowError("A Group Code is required.");
    ComboBoxModGroupCode->setFocus();
    return;
  }
  if (TrimBlanks(Text(ModHoursDollarsEdit->text())).empty()) {
    platform::ShowError("The " + AmountName() + " field must not be blank.");
    ModHoursDollarsEdit->setFocus();
    return;
  }
  // Saved by its shortcut, the amount may not have been left yet.
  if (!ModHoursDollarsEditExit()) {
    ModHoursDollarsEdit->setFocus();
    return;
  }
  // Set before accept() so that Edit, running after exec() returns, sees it.
  group_budget_saved_ = true;
  accept();
}

void TGrpHrsF::ExitBitBtnClick() { reject(); }

}  // namespace cv
