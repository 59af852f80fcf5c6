// The run over matters: the matters of a list file, of the attorney order
// or of a range of matter codes, each handed to the billing of one matter,
// then the end of the run (totals, the printed report, the log) or
// "Nothing to bill!".
//
// Not thread-safe: runs on the program's one thread, yielding to the window
// system once per matter.
#ifndef BILLING_BILLING_RUN_H
#define BILLING_BILLING_RUN_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing_terms.h"
#include "invoice_numbers.h"
#include "money.h"
#include "report.h"
#include "run_params.h"
#include "startup.h"

namespace cv {

// File numbers of the run's work files.
inline constexpr int kListFileNumber = 17;
inline constexpr int kAttorneyCaseFileNumber = 254;
inline constexpr int kAttorneyOrderFileNumber = 255;

// Amounts of the run by row (billings, payments, adjustments, retainer
// transfers) and category (fee, direct cost, indirect cost, finance charge,
// sales tax, retainer).
struct RunTotals {
  static constexpr int kRows = 4;
  static constexpr int kCategories = 6;
  Money amounts[kRows][kCategories];
  Money BilledSalesTaxTotal;  // shown in the billings row's sales tax column
  int BillCount = 0;          // billing and application lines printed
};

// The totals block's lines after its blank line: the heading, the rule and
// one line per row that has an amount.
std::vector<std::string> TotalsBlockLines(const RunTotals& totals);

// What keeps a matter's fees or costs from being billed: the case's
// statuses and the run mode.
struct HoldFlags {
  bool FeeHold = false;
  bool CostHold = false;
  bool FullHold = false;
};
// Status2 "F" holds everything; Status1 "F", "G", "H", "I", "X" holds fees
// and "C", "D", "H", "I", "X" costs; a run in mode "U" (`HoldAll`) holds
// both.
HoldFlags HoldFlagsFor(char Status1, char Status2, bool HoldAll);

// Whether a matter with bill cycle codes `fee_bcc` and `cost_bcc` is billed
// by a range or attorney-ordered run.
bool MatterPassesBcc(const RunParameters& params, char fee_bcc, char cost_bcc);

// Label2 of a range or attorney-ordered run.
std::string CaseRangeLabel(const std::string& RangeStart, const std::string& RangeEnd);

// What the run needs of the window.
class RunScreen {
 public:
  virtual ~RunScreen() = default;
  // Sets and repaints a label by its component name ("Label1" ...).
  virtual void SetLabel(const std::string& name, const std::string& text) = 0;
  // Lets the window system process pending messages (repaint, Close).
  virtual void Yield() = 0;
  // Shows `text` in the first panel of the status line at once.
  virtual void SetStatus(const std::string& text) { (void)text; }
  virtual bool TerminationRequested() const = 0;
  // Closes the window and asks the program to end.
  virtual void RequestTermination() = 0;
};

// Positions (1-based) of the case record's bill cycle codes.
inline constexpr int kFeeBccPosition = 116;
inline constexpr int kCostBccPosition = 117;
inline constexpr int kStatus1Position = 118;
inline constexpr int kStatus2Position = 119;

class BillingRun {
 public:
  using DestinationFactory = std::function<std::unique_ptr<ReportDestination>(const ReportSettings&)>;

  // Borrowed: all must outlive the run.
  BillingRun(RunContext& run, RunParameters& params, RunScreen& screen, DestinationFactory destinations);

  // The one run of the program.
  void PerformRun();
  // Whether the run reached its end (the skipped matters, the totals and
  // the log, or "Nothing to bill!"), also after a matter of the reruns
  // asked the program to end.
  bool Completed() const { return completed_; }

  // The billing of one matter: the case file's structure holds the matter's
  // case record and MatterCode is set (a list run also sets the matter's
  // dates in the run context and parameters). Bills nothing until set.
  std::function<void(BillingRun&)> BillMatter;
  // The reruns of matters skipped at the lock limit and the list of
  // matters not billed for their billing date, after the walk.
  std::function<void(BillingRun&)> RerunLockSkipped;
  std::function<void(BillingRun&)> ReportDateSkipped;

  RunContext& run() { return run_; }
  RunScreen& screen() { return screen_; }
  RunParameters& params() { return params_; }
  // The report, made when the walk begins.
  BillingReport* report() { return report_.get(); }

  RunTotals totals;
  InvoiceRange invoices;
  // The matter in hand and its hold flags, set before each billing.
  std::string MatterCode;
  HoldFlags holds;
  // The last billing written: its numbers and amounts, read by the second
  // phase of the same matter.
  std::string CurrentInvoice, CurrentSequence;
  CategoryAmounts BilledAmounts{};
  // Whether a billing has been written in the run.
  bool BillingWritten = false;
  // Whether the supplied invoice number (fourth argument) went to a
  // committed billing; later matters draw numbers.
  bool SuppliedInvoiceUsed = false;
  int ListPosition = -1;
  // A list run's matters skipped at the lock limit: their list positions,
  // so that a rerun bills each with its own entry's dates.
  std::map<std::string, int> SkippedListPositions;
  // Sets the dates of the list run's entry `i` as the run's (transaction
  // dates, billing date) and ListPosition.
  void UseListEntryDates(size_t i);
  std::vector<std::string> MatterList;
  int ListKeyLength = 14;

 private:
  void StartReport(ReportSettings settings);
  ReportSettings BaseReportSettings() const;
  void ListRun();
  void RangeRun();
  void AttorneyOrderedRun();
  // Hands the case record in `record` to the billing of a matter; false
  // when the run is to stop.
  bool Bill(const std::string& record);
  void PrintTotals();

  RunContext& run_;
  RunParameters& params_;
  RunScreen& screen_;
  DestinationFactory destinations_;
  std::unique_ptr<BillingReport> report_;
  bool completed_ = false;
};

}  // namespace cv

#endif  // BILLING_BILLING_RUN_H
