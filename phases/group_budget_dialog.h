// The group budget dialog: changes the group code and the amount of one
// phase record, in hours or in dollars as the record already budgets (the
// dialog never switches a case from one basis to the other). It only
// collects and checks the two values; the editor rewrites the record.
//
// Messages go through the platform's message service.
#ifndef PHASES_GROUP_BUDGET_DIALOG_H
#define PHASES_GROUP_BUDGET_DIALOG_H

#include <optional>
#include <string>

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cv {

// What a successful Save hands back: the group code field's text as typed
// (at most two characters) and the amount, trimmed.
struct GroupBudget {
  std::string GroupCode;
  std::string Amount;
};

// "The <name> field takes at most <width> characters.": an amount too long
// for its place in the phase record.
std::string AmountTooLongText(const std::string& name, size_t width);

class TGrpHrsF : public QDialog {
  Q_OBJECT

 public:
  explicit TGrpHrsF(QWidget* parent = nullptr);

  // Fills the controls for one phase record: the group code list (items
  // "XX description"), the record's code and description (empty when the
  // code is not in the list), its amount and the amount's name, "Hours" or
  // "Dollars" (which also fixes how long the amount may be: 5 or 8).
  void Prepare(const QStringList& items, const QString& code, const QString& description,
               const QString& amount, const QString& amount_label);

  // Shows the dialog modally; the values when it was closed by Save.
  std::optional<GroupBudget> Edit();

  // True only after the dialog was closed by a successful Save; cleared
  // whenever it is shown.
  bool GroupBudgetSaved() const { return group_budget_saved_; }

  // The controls, named as the program names them.
  QComboBox* const ComboBoxModGroupCode;
  QLabel* const LabelModGroup;
  QLabel* const Label3;  // "Hours" or "Dollars"
  QLineEdit* const ModHoursDollarsEdit;
  QPushButton* const BitBtnSave;
  QPushButton* const ExitBitBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void BitBtnSaveClick();
  void ExitBitBtnClick();
  void ComboBoxModGroupCodeCloseUp(int index);
  // Checks the amount as the user leaves it; false (after the message)
  // when it is refused.
  bool ModHoursDollarsEditExit();
  // The amount's name as the messages use it: the amount label trimmed.
  std::string AmountName() const;
  size_t AmountWidth() const;

  bool group_budget_saved_ = false;
  bool placed_ = false;
};

}  // namespace cv

#endif  // PHASES_GROUP_BUDGET_DIALOG_H
