// Run parameters of one billing run.
//
// The program that starts the billing generator writes the parameters of the
// run into a one-record run-parameter file (layout code RD) in the data
// directory. ReadRunParameters reads its first record, turns the fields into
// the run settings (RunParameters), shows them in the status window through
// RunParametersView, deletes the file and, when the run is filtered by
// attorney, extracts the matching matters into the attorney-ordered work
// file with the sort utility.
//
// Not thread-safe: called from the program's one thread during start-up.
#ifndef BILLING_RUN_PARAMS_H
#define BILLING_RUN_PARAMS_H

#include <string>
#include <vector>

namespace cv {

// Fields of the run-parameter record that the billing generator reads
// (1-based positions). DO NOT CHANGE: they describe the stored record.
namespace run_params {
struct FieldPos {
  int position;
  int length;
};
inline constexpr FieldPos RangeOrList{7, 1};
inline constexpr FieldPos FileNumberPP{8, 3};
inline constexpr FieldPos PrintFileName{43, 42};
inline constexpr FieldPos PrintFileNameS{85, 42};
inline constexpr FieldPos PrintSize{127, 1};
inline constexpr FieldPos PageLength{128, 3};
inline constexpr FieldPos Ra1{133, 4};
inline constexpr FieldPos CCA{137, 4};
inline constexpr FieldPos BeginID{141, 20};
inline constexpr FieldPos EndingID{161, 20};
inline constexpr FieldPos StartTranDate{181, 6};
inline constexpr FieldPos EndTranDate{187, 6};
inline constexpr FieldPos BCC{193, 12};
inline constexpr FieldPos StatusCodes{205, 6};
inline constexpr FieldPos StartBillDate{222, 6};
// A record must reach the last byte read (the end of StartBillDate).
inline constexpr int kMinimumRecordLength = 227;
}  // namespace run_params

// File number the run-parameter file is read under.
inline constexpr int kRunParamsFileNumber = 16;

// Letters of TypesToBill.
inline constexpr char kTypeFees = 'f';
inline constexpr char kTypeDirectCosts = 'd';
inline constexpr char kTypeIndirectCosts = 'i';
inline constexpr char kTypeFinanceCharges = '%';
inline constexpr char kTypeRetainers = 'r';

// The settings of one run, written once by ReadRunParameters and read for
// the rest of the run (a list run replaces the transaction dates per
// matter). Owned by the run.
struct RunParameters {
  bool ListRun = false;         // RangeOrList = "L"
  bool PrintToPrinter = false;  // FileNumberPP = "255"
  std::string ReportPrinter;    // set only when PrintToPrinter
  std::string ReportFileName;   // set only when not PrintToPrinter
  char PrintSize = ' ';         // 'R' portrait 12-point, else landscape
  // Lines per page. A report to a file takes it as its page limit from the
  // moment the parameters are read; a printer when printing starts.
  int PageLength = 0;
  std::string ResponsibleAttorney;  // Ra1 in "%-4s"
  std::string ClientAttorney;       // CCA in "%-4s"
  // BeginID as stored (20 characters): a range run's first matter code, a
  // list run's list file name.
  std::string BeginID;
  // Range run only (a list run sets them per matter).
  std::string StartTranDate;  // CV file dates, raw
  std::string EndTranDate;
  std::string EndTranDateText;
  std::string RangeStart;  // trimmed BeginID
  std::string RangeEnd;    // trimmed EndingID
  // Bill cycle codes; with BccExclude the codes to exclude.
  std::string BccList;
  bool BccExclude = false;
  // Letters of the billed types in the order f, d, i, %, r.
  std::string TypesToBill;
  std::string TypesText;  // "fees, indirect costs" for the report
  bool AgerMode = false;
  std::string GroupCodeFilter;  // two characters
  bool GroupFilterOn = false;
  bool GroupPrefixMatch = false;  // "K*": compare the first character only
  char GroupPrefix = ' ';
  bool AttorneyFilter = false;
  std::string CaseFileName;       // attorney filter only
  std::string AttorneyOrderFile;  // attorney filter only

  bool BillsType(char letter) const {
    return TypesToBill.find(letter) != std::string::npos;
  }
};

// The labels of the status window that the run parameters fill in, named
// after the window's components.
enum class StatusLabel {
  Label3,              // printer or report file
  LabelFees,
  LabelDirectCosts,
  LabelIndirectCosts,
  LabelFinanceCharge,
  LabelRetainer,
  Label8,              // client attorney filter
  Label9,              // responsible attorney filter
};

// The status window as the run parameters see it. The window implements it
// with its widgets; the type labels start disabled (grey).
class RunParametersView {
 public:
  virtual ~RunParametersView() = default;
  virtual void SetLabelText(StatusLabel label, const std::string& text) = 0;
  virtual void SetLabelEnabled(StatusLabel label, bool enabled) = 0;
  // Repaints the label at once (the run has not yielded to the window
  // system yet).
  virtual void RepaintLabel(StatusLabel label) = 0;
};

// Reads the run-parameter file `ParamFile` (a name ending in ";RD"), fills
// `params` and the labels of `view`, and deletes the file. `DataDir` is the
// data directory; characters 7-14 of `RunId` name the attorney-ordered work
// file. The employee file (file 3) must be open for the attorney names.
// The file is opened with the layout catalogue switched on, whatever the
// switch says, and the switch is put back afterwards.
//
// Failures:
// - the file cannot be opened: the record layer's cv::Abort; nothing is
//   deleted;
// - the file holds no record, or records too short for the parameters:
//   cv::Abort naming the file;
// - a page length that is not a whole number of at least one line:
//   cv::ConvertError (not the abort kind: start-up lets the window system
//   report it and bills nothing).
// In every case after a successful open the file is closed and deleted
// before the failure leaves.
void ReadRunParameters(const std::string& ParamFile, const std::string& DataDir,
                       const std::string& RunId, RunParameters& params,
                       RunParametersView& view);

// Extracts the case records of `CaseFileName` that lie in the range and
// match the attorney codes of `params` into `AttorneyOrderFile`, in matter
// order, with the sort utility (file numbers 1 and 2 must be free). Sets
// params.AttorneyFilter. The sort's result is not examined: it shows its
// own failures.
void BuildAttorneyOrder(const std::string& CaseFileName,
                        const std::string& AttorneyOrderFile,
                        RunParameters& params);

// The name of the employee with `code` from the employee file (file 3, key
// 1): the first name trimmed, a blank and the last name with its trailing
// blanks, or the whole name trimmed when the first name is blank. The code
// itself when there is no such employee.
std::string AttorneyName(const std::string& code);

// The matters of a list run's list file `list_file` (opened as `file` and
// closed again), one entry per matter: the matter's code by the case file's
// key `key` (1 client code and case suffix, 2 case suffix, 3 alternate
// identifier) padded to 20 characters, the two transaction dates and
// the billing date (file dates), a blank and the transaction dates as
// display text ("01/01/24-06/30/24"). With key 1 an entry marked "+" at
// position 18 stands for every case of its client (the case file, file 2,
// read on key 1): the first marked "+", the others "^".
// A list file whose records are shorter than a list entry is refused with
// cv::Abort naming the file (closed again).
inline constexpr int kListRecordLength = 48;
std::vector<std::string> ReadListFile(int file, const std::string& list_file, int key);

// Pieces of ReadRunParameters, one rule each.

// TypesToBill, TypesText and AgerMode from the raw StatusCodes; enables the
// labels of the billed types and disables the others.
void ApplyTypesToBill(const std::string& StatusCodes, RunParameters& params,
                      RunParametersView& view);
// BccList and BccExclude from the raw BCC.
void ApplyBillCycleCodes(const std::string& BCC, RunParameters& params);
// The grouping code filter from the raw StartBillDate.
void ApplyGroupingCode(const std::string& StartBillDate, RunParameters& params);
// The page length from its raw text; raises cv::ConvertError.
int ParsePageLength(const std::string& text);

}  // namespace cv

#endif  // BILLING_RUN_PARAMS_H
