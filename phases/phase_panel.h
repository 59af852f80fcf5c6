// The lower band of the phase editor: everything below the client/case
// lookup fields. The user picks a group code, enters hours or dollars and
// saves a new phase record for the case named in the lookup; the grid lists
// every phase record of the phase file in key order, and the highlighted one
// can be modified (through the group budget dialog) or deleted.
//
// All phase records of one case budget either in hours or in dollars, never
// both: an entry in the other basis than the case's first phase in the grid
// is refused.
//
// The band does not own the lookup fields: the editor hands it the client
// code and case suffix fields (SetLookupFields), which Save reads and
// focuses. The editor calls FormShow when its window is first shown and
// CloseFiles when it closes, and ends the program on ExitRequested or when
// FormShow says so. The band shows its messages through the platform's
// message service and never ends the program itself.
//
// Uses record-layer file numbers 99 (the phase file) and 6 (the code
// table).
#ifndef PHASES_PHASE_PANEL_H
#define PHASES_PHASE_PANEL_H

#include <string>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "phase_file.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace cv {

class PhaseGridModel;
class TGrpHrsF;

class TPhasePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPhasePanel(QWidget* parent = nullptr);
  ~TPhasePanel() override;

  // The lookup's client code and case suffix fields (borrowed; they must
  // outlive the band or be set again).
  void SetLookupFields(QLineEdit* client_code, QLineEdit* case_suffix);
  // The program's "H" argument: the Dollars field is disabled, so only
  // hours budgets can be entered.
  void SetHoursOnly(bool hours_only);
  // The client's "CCA" and "Phone 1", shown beside the "CCA" label.
  void SetClientDetails(const QString& cca, const QString& phone1);
  // The group budget dialog Modify uses (borrowed). Without one the band
  // makes its own on first use.
  void SetGroupBudgetDialog(TGrpHrsF* dialog);

  enum class ShowOutcome {
    kReady,               // grid and group code list filled
    kWithoutPhaseFile,    // the phase file could not be opened (message
                          // shown): the band runs without grid and codes
    kEndProgram,          // the phase file could not be made or the code
                          // table opened (message shown): end the program
  };
  // The window's first show: creates the phase file in `data_dir` when it
  // is missing, opens it as number 99 with key 1, fills the grid, and fills
  // the group code list from the code table (standard file 6, opened from
  // RecordSettings().DataDirectory when it is not open).
  ShowOutcome FormShow(const std::string& data_dir);
  // Closes the phase file and the code table when they are open.
  void CloseFiles();

  // The group code list: "XX description" per fee group code.
  const QStringList& GroupCodes() const { return group_codes_; }
  PhaseGridModel* Phases() const { return phases_; }
  // The grid row Modify and Delete act on.
  int HighlightedRow() const;

  // The controls, named as the program names them.
  QComboBox* const ComboBoxGroupCode;
  QLabel* const LabelGroup;
  QLineEdit* const HoursEdit;
  QLineEdit* const DollarsEdit;
  QPushButton* const BitBtnSave;
  QPushButton* const ExitBitBtn;
  QTableView* const StringGridPhases;
  QPushButton* const BitBtnEdit;
  QPushButton* const BitBtnDelete;
  QLabel* const LabelCCA;     // the client's CCA
  QLabel* const LabelPhone1;  // the client's Phone 1

 signals:
  // The Exit button: the program ends.
  void ExitRequested();

 private:
  void ComboBoxGroupCodeCloseUp(int index);
  void ComboBoxGroupCodeChange(const QString& text);
  // Exit checks of the amount fields; false (after the message) when the
  // text is refused.
  bool HoursEditExit();
  bool DollarsEditExit();
  void BitBtnSaveClick();
  void BitBtnEditClick();
  void BitBtnDeleteClick();

  // The hours and dollars as Save finds them: the exit check of the field
  // being left first (a save by its shortcut leaves no field), then both.
  bool CheckAmountsForSave();
  // The message refusing an entry in the other basis than the case's
  // phases, or "" when the entry keeps the rule.
  std::string HoursOrDollarsRuleMessage(const std::string& client,
                                        const std::string& suffix) const;
  void FillGrid();
  bool FillGroupCodes();
  // Moves the focus on, as a Tab typed by the user would.
  void SynthesizeTab();
  TGrpHrsF& GroupBudgetDialog();

  // The amount field the focus was last in: the one whose exit check may
  // not have run when Save is pressed by its shortcut.
  QLineEdit* last_amount_field_ = nullptr;
  QMetaObject::Connection focus_watch_;
  QPointer<QLineEdit> client_code_;
  QPointer<QLineEdit> case_suffix_;
  QPointer<TGrpHrsF> dialog_;
  PhaseGridModel* const phases_;
  PhaseFile phase_file_;
  QStringList group_codes_;
};

}  // namespace cv

#endif  // PHASES_PHASE_PANEL_H
