// The budget program's run-wide state: the selection mode and numeric order
// the lookup follows, the start-up flag, the hand-shake between the main
// window's key rules and the case suffix field, and the two directories.
// One object, owned by the program and handed to its windows; everything
// runs on the user-interface thread.
#ifndef PHASES_VELLUM_STATE_H
#define PHASES_VELLUM_STATE_H

#include <string>

#include "lookup_table.h"

namespace cv {

struct VellumState {
  std::string EntryMode;  // "C", "N", "S" or "A"; empty until read or chosen
  bool NumericOrderActive = false;
  // The menu's "List Cases in Numeric Order" check mark: the order the
  // lookup takes up when no case is selected.
  bool NumericOrderChecked = false;
  bool StartingUp = false;
  // 0, 1 or 2: a Tab or Enter in the case suffix field in numeric order is
  // turned into Space then Tab (see the case suffix field's key rules).
  int SuffixKeyState = 0;
  std::string DataDir;     // the suite's data files, without a trailing separator
  std::string ProgramDir;  // the running program's folder
};

// The tables the lookup reads the client and case files through. They
// start closed and without a table name; the lookup names, opens and
// closes them.
struct TDM {
  // File numbers of the record layer, one per table.
  static constexpr int kClient1File = 40;
  static constexpr int kClient2File = 41;
  static constexpr int kCase1File = 42;
  static constexpr int kCase2File = 43;

  LookupTable Client1_{"Client1_", kClient1File};
  LookupTable Client2_{"Client2_", kClient2File};
  LookupTable Case1_{"Case1_", kCase1File};
  LookupTable Case2_{"Case2_", kCase2File};
};

}  // namespace cv

#endif  // PHASES_VELLUM_STATE_H
