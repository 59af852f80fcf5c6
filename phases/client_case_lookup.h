// The client/case lookup: four drop-down lookup fields (client code, client
// name, case suffix, alternate identifier) through which the user names a
// matter. Its result: the four fields filled, the case table standing on
// the chosen case and the case-selected state set. It reads the client and
// case files and never writes them.
//
// The phase editor extends it (its exit handlers and FormDestroy are
// virtual and call these first).
#ifndef PHASES_CLIENT_CASE_LOOKUP_H
#define PHASES_CLIENT_CASE_LOOKUP_H

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

#include "lookup_combo.h"
#include "vellum_state.h"

namespace cv {

// The range last put on the case table for a client.
struct SavedRange {
  std::string start_client;
  std::string start_suffix;
  std::string end_client;
  std::string end_suffix;
  int key = -1;
  bool operator==(const SavedRange&) const = default;
};

// The lookup's own state.
struct LookupState {
  bool CaseSelected = false;
  bool ClientCodeRangeSet = false;
  bool ClientNameRangeSet = false;
  bool CaseRangeSet = false;
  SavedRange SavedCaseRange;
  bool AltIdRangeSet = false;
  std::string SuffixTypeAhead;
  bool SuffixTyping = false;
};

class TClientCaseLookF : public QWidget {
  Q_OBJECT
 public:
  // Tags of the four fields.
  static constexpr int kClientCodeTag = 10;
  static constexpr int kClientNameTag = 20;
  static constexpr int kCaseSuffixTag = 110;
  static constexpr int kAlternateIdTag = 120;

  TClientCaseLookF(VellumState& vellum, TDM& dm, QWidget* parent = nullptr);
  ~TClientCaseLookF() override;

  LookupCombo* ClientCode = nullptr;
  LookupCombo* ClientName = nullptr;
  LookupCombo* CaseSuffix = nullptr;
  LookupCombo* AlternateID = nullptr;
  QTimer* Timer1 = nullptr;

  LookupState& state() { return state_; }
  VellumState& vellum() { return vellum_; }
  TDM& dm() { return dm_; }

  // Closes the tables that are open (once; the destructor calls it when
  // nobody did).
  virtual void FormDestroy();

  // Entry and exit handling of the fields (run by the fields' focus
  // changes; callable directly).
  void ClientCodeEnter();
  virtual void ClientCodeExit();
  void ClientCodeCloseUp();
  void ClientNameEnter();
  virtual void ClientNameExit();
  void ClientNameCloseUp();
  void CaseSuffixEnter();
  virtual void CaseSuffixExit();
  void AlternateIDEnter();
  virtual void AlternateIDExit();
  void Timer1Timer();

  void OpenClientTables();
  void OpenCaseTables();
  void PrepareCaseSuffixList();
  void SetCaseRangeForClient();
  void ClearCaseRange();
  void ValidateClientCode();
  void ValidateClientName();
  void ValidateCaseSuffix();
  void ValidateAlternateId();
  void ShowCaseClient(LookupCombo* asking);

  // Whether the user changed the field's text since entering it.
  bool UserChanged(const LookupCombo* field) const;

  // The messages' texts.
  static constexpr const char* kNoSuchClient = "No such client.";
  static constexpr const char* kNoSuchCase = "No such case.";
  static constexpr const char* kClientNotInList = "No such client or inactive.  Please select from the list.";
  static constexpr const char* kCaseNotInList =
      "No such case or client for this case is inactive.  Please select from the list.";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // The key press handler of the four fields: true when it dealt with the
  // key.
  bool ClientNameKeyPress(LookupCombo* field, QKeyEvent* event);
  bool CaseSuffixKeyDown(QKeyEvent* event);
  void ClientCodeChange();
  void ExtendTypeAhead(const QString& character);
  void ShowCompletion();
  void ResetTypeAhead();
  void RemoveClientCodeRange();
  void RemoveClientNameRange();
  void RemoveAltIdRange();
  void NarrowCase1(const SavedRange& range);
  // A box about `field`, placed beside it (`dx` pixels across from its left
  // edge, 30 below its top).
  void ShowAtField(LookupCombo* field, const std::string& text, int dx);
  // Gives the focus back to `field` with its text selected, once the focus
  // change under way has ended.
  void ReturnFocus(LookupCombo* field);
  void Connect(LookupCombo* field, void (TClientCaseLookF::*enter)(), void (TClientCaseLookF::*exit)());
  std::string ClientCodeText() const;
  std::string CaseSuffixSearchText() const;

  VellumState& vellum_;
  TDM& dm_;
  LookupState state_;
  std::string entry_text_[4];
  bool client_tables_open_ = false;
  bool case_tables_open_ = false;
  bool destroyed_ = false;
  int focus_returns_ = 0;  // focus returns under way
  QLabel* labels_[4] = {};
};

}  // namespace cv

#endif  // PHASES_CLIENT_CASE_LOOKUP_H
