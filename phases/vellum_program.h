// The budget program as a whole: the run-wide state, the lookup tables, the
// frame window with the phase editor, the group budget dialog and the
// keyboard rules, made in the order the program starts them. `vellum`'s
// main shows it and runs the event loop; tests drive it offscreen.
#ifndef PHASES_VELLUM_PROGRAM_H
#define PHASES_VELLUM_PROGRAM_H

#include <memory>
#include <string>
#include <vector>

#include "group_budget_dialog.h"
#include "key_filter.h"
#include "phase_editor.h"
#include "vellum_frame.h"
#include "vellum_state.h"

namespace cv {

class VellumProgram {
 public:
  // `args` are the program's arguments ("H": hours budgets only). Reads the
  // data directory from the settings and makes the windows; the editor's
  // own show (the phase file, the group codes) runs here.
  explicit VellumProgram(const std::vector<std::string>& args);
  ~VellumProgram();
  VellumProgram(const VellumProgram&) = delete;
  VellumProgram& operator=(const VellumProgram&) = delete;

  // Shows the frame. False when the program cannot go on (the reason has
  // been shown): the phase file could not be made or the code table opened.
  bool Show();
  // True once the frame was closed (Exit, Alt+K, the editor's Exit button,
  // the editor minimized).
  bool Ended() const { return ended_; }

  VellumState state;
  TDM dm;
  std::unique_ptr<TVellumF> frame;
  TClientCaseLookF1* editor = nullptr;  // owned by the frame
  std::unique_ptr<TGrpHrsF> dialog;
  std::unique_ptr<VellumKeyFilter> filter;

 private:
  bool can_go_on_ = true;
  bool ended_ = false;
};

}  // namespace cv

#endif  // PHASES_VELLUM_PROGRAM_H
