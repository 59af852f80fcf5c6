// The phase budget editor: the program's one working window. The
// client/case lookup is its upper band; below it the phase band lets the
// user keep the fee budget phases of the chosen case.
#ifndef PHASES_PHASE_EDITOR_H
#define PHASES_PHASE_EDITOR_H

#include "client_case_lookup.h"
#include "phase_panel.h"

namespace cv {

class TClientCaseLookF1 : public TClientCaseLookF {
  Q_OBJECT
 public:
  TClientCaseLookF1(VellumState& vellum, TDM& dm, QWidget* parent = nullptr);
  ~TClientCaseLookF1() override;

  TPhasePanel* Panel = nullptr;

  // The window's first show: the phase file and the group codes. False when
  // the program must end (the reason has been shown).
  bool FormShow();
  void FormDestroy() override;

  void ClientCodeExit() override;
  void ClientNameExit() override;
  void CaseSuffixExit() override;
  void AlternateIDExit() override;

 signals:
  // The Exit button, or a start that cannot go on: the program ends.
  void ProgramEndRequested();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // After a client field was left: the case selection goes when the user
  // changed the client, and the client's CCA and phone are shown (from the
  // first time on).
  void AfterClientExit(bool changed);
  void ShowClientDetails();

  bool details_shown_ = false;
  bool files_closed_ = false;
};

}  // namespace cv

#endif  // PHASES_PHASE_EDITOR_H
