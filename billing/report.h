// The billing report: one fixed-pitch listing per run of what was billed,
// applied and skipped, with the run's parameters on its first page and the
// run totals at its end.
//
// BillingReport keeps the page state (line position, page number) and
// prints the shared parts: the page heading, the first page's parameter
// block, the matter list of a list run, page breaks. It writes through a
// ReportDestination, a text file or a printer document, so that the writers
// of report lines never know which one they have. Vertical positions are
// counted in the destination's own unit: lines for a file, device pixels
// for a printer.
//
// Failures: starting the report swallows its failure (EnsureReportStarted
// returns false and tries again next time); printing a line on a report
// that is not started raises cv::Abort, which ends the run.
//
// Not thread-safe: the run uses the report from its one thread.
#ifndef BILLING_REPORT_H
#define BILLING_REPORT_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

namespace platform {
class PrinterService;
class PrintDocument;
}  // namespace platform

// What the report needs of the run: the destination from the run
// parameters, the run date and workstation, and the values shown in the
// first page's parameter block. The run fills it once the parameters have
// been read.
struct ReportSettings {
  // Destination.
  bool PrintToPrinter = false;
  std::string ReportPrinter;   // listed printer name (cut before " on ")
  std::string ReportFileName;  // the suite's path of the report file
  char PrintSize = 'R';        // 'R' portrait 12-point, else landscape 10-point
  int PageLength = 60;         // lines per page

  // Page heading.
  bool PreBill = false;     // the title says the report is a pre-bill's
  std::string RunDateText;  // the run's date as a short display date
  std::string StationId;    // two-character workstation id
  // Folder of the workstation names file; empty: the program's folder.
  std::string ProgramDir;

  // Parameter block of a range run.
  bool ListRun = false;
  std::string RangeStart;  // 14-character matter codes
  std::string RangeEnd;
  std::string ResponsibleAttorney;      // code; blank means every attorney
  std::string ResponsibleAttorneyName;  // the name the window shows for it
  std::string ClientAttorney;
  std::string ClientAttorneyName;
  std::string StartTranDate;  // CV file dates
  std::string EndTranDate;
  std::string BCC;  // the run parameters' raw bill cycle codes field
  bool GroupFilterOn = false;
  std::string GroupCodeFilter;
  std::string TypesText;

  // Parameter block of a list run.
  std::string ListFileName;  // data directory + "\" + list name + ";LI"
  // 14 client/case codes, 7 case suffixes, 20 alternate identifiers.
  int ListKeyLength = 14;
  // The list's entries as the run builds them before the report starts:
  // identifier (20), first and last transaction date (6 + 6), billing date
  // (6), a blank, then the two dates as display dates joined by "-" (17).
  std::vector<std::string> MatterList;
};

// Where the report's lines go. A destination is started once; lines are
// printed at a vertical position the report keeps.
class ReportDestination {
 public:
  virtual ~ReportDestination() = default;

  // Starts the document: creates the file, or selects and begins the
  // printer document and fits its font. False, with *error set, when it
  // cannot.
  virtual bool Start(std::string* error) = 0;
  // Whether output exists: the file is open or a printer document is in
  // progress.
  virtual bool InProgress() const = 0;

  // One line: one text line of the file, or `text` drawn at the left margin
  // with the top of its cell at `position`. Raises cv::Abort when the
  // destination has not been started or cannot take the line.
  virtual void PrintLine(int position, std::string_view text) = 0;
  // Ends the page whose lines reach `position`: the file is padded with
  // empty lines to the page length, a printer starts a new page.
  virtual void EndPage(int position) = 0;

  // Ends the document so that it prints (printer) or is complete (file).
  virtual void Finish() = 0;
  // Final step of every run: a printer document still in progress is
  // aborted (nothing prints); the file is closed with what it holds.
  virtual void Close() = 0;

  // One line in the destination's unit, and the page length in that unit.
  virtual int LineHeight() const = 0;
  virtual int PageLimit() const = 0;
};

// The report in a text file, created anew (an existing file is replaced).
// Lines end in a line feed; pages are padded to `page_length` lines, no form
// feed is written.
std::unique_ptr<ReportDestination> MakeFileReport(std::string file_name,
                                                  int page_length);

// The report file of a pre-bill for the run's report file `file_name`:
// ".prebill" before the extension of the last name ("Bill.txt" gives
// "Bill.prebill.txt"), or at the end when it has none, so that the real
// run's report is not replaced.
std::string PreBillReportFileName(const std::string& file_name);

// The report on a printer of `printers` (borrowed; it must outlive the
// destination). The printer is the first one of the printer names list
// (records/printer_list.h) whose listed name equals `printer` exactly, or
// the default printer.
std::unique_ptr<ReportDestination> MakePrinterReport(
    platform::PrinterService& printers, std::string printer, char print_size,
    int page_length);

// The destination the settings ask for. `printers` is used only for a
// printer destination and must then be given.
std::unique_ptr<ReportDestination> MakeReportDestination(
    const ReportSettings& settings, platform::PrinterService* printers);

// The widest report line in characters; the printer font is fitted to it.
inline constexpr int kReportLineWidth = 132;
// Blank lines kept free at the bottom of every page.
inline constexpr int kReportBottomMargin = 4;

class BillingReport {
 public:
  BillingReport(ReportSettings settings,
                std::unique_ptr<ReportDestination> destination);
  ~BillingReport();
  BillingReport(const BillingReport&) = delete;
  BillingReport& operator=(const BillingReport&) = delete;

  // Starts the report when it has not been started: the destination, then
  // the page heading and the parameter block. A failure while starting is
  // swallowed: false, and the next call tries again.
  bool EnsureReportStarted();

  void PrintReportLine(std::string_view text);
  void PrintBlankLine();
  // True when a block of `n` lines no longer fits above the bottom margin
  // and a new page has been started; the caller then prints the page
  // heading (PrintPageHeader) before its block.
  bool CheckPageBreak(int n);
  void PrintPageHeader();
  // The page heading and the parameter block; once, when the report starts.
  void PrintParameterHeader();
  // The matters of a list run, three to a line, inside the parameter block.
  void PrintMatterList();

  // Whether some report output exists (the file is open or a printer
  // document is in progress).
  bool HasOutput() const;
  // Ends the document so that it prints; called after the totals.
  void EndReport();
  // Final step of every run: aborts a printer document still in progress
  // and closes the report file.
  void CloseReport();

  bool ReportStarted() const { return report_started_; }
  int LinePosition() const { return line_position_; }
  int PageNumber() const { return page_number_; }
  // The run sets the page number to 0 when it begins.
  void SetPageNumber(int page) { page_number_ = page; }
  // The workstation name (48 characters) of the last page heading printed,
  // for the billing log; empty before the first heading.
  const std::string& HeadingName() const { return heading_name_; }

  // The current time as the page heading shows it. The default is the
  // local time as "HH:MM:SS"; tests give a fixed text.
  void SetTimeText(std::function<std::string()> time_text) {
    time_text_ = std::move(time_text);
  }

 private:
  void PrintRangeParameters();
  void PrintListParameters();

  ReportSettings settings_;
  std::unique_ptr<ReportDestination> destination_;
  std::function<std::string()> time_text_;
  bool report_started_ = false;
  int line_position_ = 0;
  int page_number_ = 0;
  std::string heading_name_;
};

// Pieces of the page heading and the parameter block, each as one line or
// value exactly as printed.

// The title in the first heading line: "BILLING GENERATOR", or
// "BILLING GENERATOR - PRE-BILL" for a pre-bill.
std::string ReportTitle(bool pre_bill);

// The workstation name as a heading shows it: a name longer than 47
// characters has its first word cut to its initial and ". "; the result is
// padded or cut to 48 characters.
std::string HeadingWorkstationName(const std::string& name);
// The items of the matter list of a list run, before padding to a multiple
// of three: one per client/case entry ("%-15s     %-17s"), none for the
// further cases of an expanded client and none for other kinds of list.
std::vector<std::string> MatterListItems(const std::vector<std::string>& list,
                                         int list_key_length);
// The lines of the matter list: items padded with blank items to a
// multiple of three, three to a line.
std::vector<std::string> MatterListLines(const std::vector<std::string>& list,
                                         int list_key_length);

}  // namespace cv

#endif  // BILLING_REPORT_H
