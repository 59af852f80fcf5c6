// The billing generator's command line, its run context, and the start-up
// steps that open the run's files before the run over matters.
//
// Not thread-safe: the program calls it from its one thread.
#ifndef BILLING_STARTUP_H
#define BILLING_STARTUP_H

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "records/date_time.h"
#include "records/file_codes.h"

namespace cv {

// The four arguments of the command line; an absent one reads as "".
//   1  the run identifier (billing date and run-parameter file)
//   2  run mode ("U": every matter on hold) or first matter code
//   3  second matter code (chooses the completion notice with 2)
//   4  a supplied invoice number
// "--pre-bill" among them (it is not counted) asks for a pre-bill: the run
// over a copy of the data directory, which changes nothing of the office.
struct CommandLine {
  std::array<std::string, 4> arg;
  bool PreBill = false;
  static CommandLine From(int argc, const char* const* argv);
};

inline constexpr char kPreBillOption[] = "--pre-bill";

// File numbers of the run's own files (the suite's standard files keep
// their standard numbers, records/file_codes.h).
enum RunFile : int {
  kLedgerControlFile = 97,
  kLedgerInterfaceFile = 98,
};

// The run context start-up establishes, read by every step of the run.
struct RunContext {
  std::string DataDir;
  std::string ProgramDir;
  std::string RunId;
  std::string BillDate;  // CV file date
  std::string StationId;
  std::string BillDateText;
  std::string RunDateText;
  TDateTime BillDateValue;
  std::string ParamFile;  // DataDir\<name>.00;RD
  bool AutoRetainers = false;
  std::vector<std::string> LockSkipList, DateSkipList;
  // The most records of the fee file one matter held locked when the lock
  // limit stopped it.
  int HighestLockCount = 0;
  bool RunPending = false;
  bool GLInterfaceOn = false;
  // System options.
  std::string PayOrder;  // six characters, one per amount category
  int PayOld = -1, MatchAmt = -1, CatXInv = -1;  // 1 "Y", 0 "N", -1 other
  bool LogEnabled = false;
  char DateFmt = ' ';
  // Command line.
  bool HoldAll = false;  // argument 2 is "U"
  std::string SuppliedInvoice;  // argument 4 as given
  // A pre-bill: DataDir is the copy of the data directory the run works on;
  // nothing is logged.
  bool PreBill = false;
};

// Ends every start-up failure's message.
inline constexpr char kStartupHelpSuffix[] = "\r\rPlease call Halvard, Inc. for assistance.";

// The run identifier when the first argument is empty: the open-file
// dialog's file name `picked` ("" when cancelled) after "281231".
std::string RunIdFromDialog(const std::string& picked);

// "" when `date` (a CV file date) is a date; otherwise the message its
// conversion gives, without the fallback it would use.
std::string FileDateProblem(const std::string& date);

// Fills RunId, BillDate, BillDateValue, ParamFile, StationId, BillDateText
// and RunDateText from `run_id` (bytes 0x84 read as blanks). A billing date
// that is not a date ends start-up: cv::Abort with the date's message.
void SetRunId(RunContext& run, const std::string& run_id);

// Whether `invoice` (the supplied invoice number) is already in a billing
// (bill file, key 3) or on a fee or cost (fee file, key 4). Both files must
// be open; each goes back to key 1 and keeps no lock on what it read.
bool InvoiceNumberInUse(const std::string& invoice);

// The short date format after the system options' `DateFmt` ("M": month
// first, else day first); `separator` is the locale's date separator.
std::string AdjustDateFormat(char DateFmt, const std::string& format, char separator);

// Takes the system options from the first record of the system options
// file (`record`).
void TakeSystemOptions(RunContext& run, const std::string& record);

// What start-up needs of the program around it.
struct StartupHooks {
  // The open-file dialog in `directory`: the chosen name, "" when cancelled.
  std::function<std::string(const std::string& directory)> pick_parameter_file;
  // The ledger interface and control files (steps 9 and 10); sets
  // GLInterfaceOn when the control file was read.
  std::function<void(RunContext&)> open_ledger_files;
  // Reads the run parameters from run.ParamFile (step 11).
  std::function<void(RunContext&)> read_run_parameters;
};

// The start-up steps in their order, from reading "AutoRetainers" to
// RunPending. A failure leaves by exception: cv::Abort for the failures
// start-up reports with the help suffix, any other for the rest (the
// caller decides); the steps after it do not run.
void RunStartup(RunContext& run, const CommandLine& args, const StartupHooks& hooks);

// Closes the run's files and deletes the attorney-ordered work file
// `attorney_order_file` ("" when none); the current directory becomes
// DataDir.
void CloseRun(const RunContext& run, const std::string& attorney_order_file);

// The copy of the data directory a pre-bill works on: a new directory under
// $TMPDIR (else /tmp) holding the record manager's backup of `data_dir`'s
// store (every record file as one moment left it, while other programs go
// on) and a copy of the directory's ordinary files. Loads the record engine
// first, so that it starts with the installation's settings. Raises
// cv::Abort when the copy cannot be made; nothing is left behind then.
std::string TakeDataSnapshot(const std::string& data_dir);

// Removes the copy `snapshot` ("" does nothing). The record engine must have
// closed its files. Failures are ignored.
void RemoveDataSnapshot(const std::string& snapshot);

}  // namespace cv

#endif  // BILLING_STARTUP_H
