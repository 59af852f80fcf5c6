// Making data directories: every file of the catalogue with its keys and
// its first records.
#ifndef TOOLS_CVSUITE_SUITE_INIT_H
#define TOOLS_CVSUITE_SUITE_INIT_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "demo_office.h"

namespace cv::suite {

struct InitOptions {
  std::string data_dir;
  // Folder of the programs: the ledger and client templates and the
  // workstation names live there. They are made only when missing (they
  // serve every data directory of the installation), or replaced with
  // `replace`.
  std::string program_dir;
  // Replace the suite's files of a data directory that already has them.
  // Without it such a directory is refused and nothing is changed.
  bool replace = false;
  // Workstation names written to a new names file (number, name).
  std::vector<std::pair<std::string, std::string>> workstations = {
      {"01", "Reception"}, {"97", "Accounting"}};
  // When given, filled with the program-folder files this call made (or
  // replaced); the others were there already and were kept.
  std::vector<std::string>* program_files_made = nullptr;
  // Progress lines ("Fee.cf: 120000 records"), when given.
  std::function<void(const std::string&)> progress;
};

// Creates the directories when needed, every data-directory file of the
// catalogue (SuiteFiles(), made by init) with its keys, then writes
// `office`'s records into them. Program-directory files are created when
// missing and then get their first records. Raises cv::Abort with the
// reason when a file cannot be made or written; a data directory that
// already holds suite files is refused before anything is written unless
// options.replace.
void MakeDataDirectory(const InitOptions& options, const Office& office);

// `cvsuite init`: an empty office (the start records only).
void InitDataDirectory(const InitOptions& options);

// `cvsuite demo`: the demo office of `demo` (BuildDemoOffice) written into
// a new data directory. Returns the office's counts (its records are not
// kept).
Office MakeDemoOffice(const InitOptions& options, const DemoOptions& demo);

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_SUITE_INIT_H
