// The files a caller of the billing generator writes before it starts a
// run: the one-record run-parameter file and, for a list run, the list
// file; and the run identifier it passes on the command line.
#ifndef TOOLS_CVSUITE_RUN_PARAMS_H
#define TOOLS_CVSUITE_RUN_PARAMS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_text.h"

namespace cv::suite {

struct RunParameters {
  Day bill_date;
  // Base name of the parameter file, exactly eight characters; its last two
  // are the workstation id.
  std::string name = "RDQUIL97";

  // Matters: a range of matter codes (client code + case suffix
  // right-justified, as MatterCode() makes them) or a list file.
  std::string range_start;
  std::string range_end;
  std::string list_name;  // non-empty: a list run

  std::optional<Day> tran_from;
  std::optional<Day> tran_to;
  std::string bill_cycle_codes;  // e.g. "MQ", "-Q"
  std::string types;             // digits 1-5 or "AGER"; blank is all
  std::string responsible_attorney;
  std::string client_attorney;
  std::string group;             // grouping code, e.g. "LT" or "A*"

  // Report: a printer by name, or else a report file.
  std::string printer;
  std::string report_file;
  int page_length = 60;
  char print_size = 'R';  // R portrait 12 point, other landscape 10 point
};

// The parameters of the demo run over the demo office (DemoRunDates()):
// every matter up to the duplicate-date matter, report to `report_file`.
RunParameters DemoRunParameters(const std::string& report_file = "billing.txt");

// The 262-byte parameter record. Throws std::invalid_argument with the
// reason when a value does not fit its field, the first transaction date
// lies after the last, or the range of matters ends before it starts.
std::string RunParametersRecord(const RunParameters& params);

// Throws std::invalid_argument unless the types to bill are digits 1-5
// (each once) or "AGER" or blank, and the print size is R or C: the choices
// `cvsuite params` offers. (The record takes any letter, as the suite's
// callers write it; the billing generator prints every other letter than R
// in landscape.)
void CheckChoices(const RunParameters& params);

// The run identifier: the billing date as a CV file date followed by the
// base name, every space given as byte 0x84 so that it travels as one
// command-line argument.
std::string RunIdentifier(const RunParameters& params);

// Writes "<data_dir>/<name>.00", replacing an earlier file of that name,
// and returns the run identifier. Raises cv::Abort from the record layer,
// std::invalid_argument for values that do not fit.
std::string WriteRunParameters(const std::string& data_dir,
                               const RunParameters& params);

// A matter code from what people type: "ABC0001-12" gives the client code
// in seven and the suffix right-justified in seven; "ABC0001" alone gives
// the client code, or with `range_end` the client code followed by
// "ZZZZZZZ" (every case of the client); a text of more than seven
// characters without "-" is taken as a matter code written out
// ("ABC0001     12"). Throws std::invalid_argument.
std::string MatterCode(std::string_view text, bool range_end = false);

// One matter of a list run.
struct ListEntry {
  std::string id;  // as typed: "ABC0001-1", "ABC0001+" (all cases), a suffix
                   // or an alternate identifier, by the kind of list
  Day bill_date;
  Day tran_from;
  Day tran_to;
};

// The kind of list a list name makes: 'C' client/case codes (name ends in
// C), 'S' case suffixes (ends in S), 'A' alternate identifiers (any other
// last character).
char ListKind(std::string_view list_name);

// The 48-byte list record of `entry` in a list of `kind`. Throws
// std::invalid_argument.
std::string ListRecord(char kind, const ListEntry& entry);

// Writes the list file "<data_dir>/<list_name>", replacing an earlier one.
void WriteListFile(const std::string& data_dir, const std::string& list_name,
                   const std::vector<ListEntry>& entries);

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_RUN_PARAMS_H
