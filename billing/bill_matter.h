// The billing of one matter: its unbilled fees and costs gathered, marked
// with the matter's invoice number and written as one billing transaction
// of the bill file, with its report lines and general-ledger record.
//
// Each pass is one record-manager transaction: committed when the billing
// is written, rolled back on every other way out, so that the fees and
// costs it marked and the numbers it drew are given back. In the main run
// (`Multi`) the transaction locks every record it reads and the gathering
// unlocks each fee-file record it does not bill, so that the locks held
// grow only with the transactions billed.
//
// Not thread-safe: the run calls it from its one thread.
#ifndef BILLING_BILL_MATTER_H
#define BILLING_BILL_MATTER_H

#include <cstdint>
#include <string>

#include "billing_run.h"
#include "billing_terms.h"
#include "ledger_files.h"
#include "narratives.h"

namespace cv {


// Results of gathering a matter's unbilled transactions.
enum GatherResult : int {
  kBillable = 0,
  kNothingToBill = 1,
  kFeesBelowThreshold = 2,  // status V: bill the costs alone
  kGatherFatal = 3,
  kLockLimitReached = 4,
};

// The record-manager status of the per-client lock limit.
inline constexpr int kLockLimitStatus = 81;

// The threshold rule after gathering: `Status1` chooses what is compared
// with `threshold` (whole currency units) and what is withdrawn when it is
// below; comparisons are strict. Returns Below (true when the billing is
// withdrawn).
//   U  fees           fees and costs := 0   below
//   T  fees + costs   fees and costs := 0   below
//   D  fees           fees := 0             below
//   V  fees           fees := 0             not below (costs are billed)
//   G  costs          costs := 0            below
bool CheckThreshold(char Status1, int64_t threshold, CategoryAmounts& BillAmounts);

// Whether a transaction's group code passes the run's grouping filter:
// equal to the filter, or starting with its letter for a "K*" filter; a
// blank group code never passes.
bool GroupCodeMatches(const RunParameters& params, const std::string& GroupCode);

// The amount category of a fee-file transaction by its sub-type: blank and
// unknown 0 (fee), "D" 1 (direct cost), "I" 2 (indirect cost).
int CategoryOf(char SubType);

class MatterBilling {
 public:
  // `run` and `ledger` are borrowed and must outlive the engine. The case
  // file's structure holds the matter's case record when BillMatter is
  // called, and run.MatterCode and run.holds are set.
  MatterBilling(BillingRun& run, const GeneralLedger& ledger);

  // Bills the matter in hand. `Multi`: the main run (multiple-lock
  // transactions, every record read counted and unlocked when not billed);
  // false for reruns (plain transactions).
  void BillMatter(bool Multi);

  // The matter's state, reset at the start of every pass.
  struct MatterState {
    CategoryAmounts BillAmounts{};
    bool ReserveOn = false;
    int SalesTaxCode = 0;
    BillingTerms terms;
  };
  const MatterState& state() const { return state_; }
  const NarrativeList& narratives() const { return narratives_; }

  // Pieces of a billing, public for their tests.
  void ResetMatterState();
  int GatherUnbilled(std::string& Invoice, std::string& LastTrDate, CategoryAmounts& BillAmounts,
                     int CategoryCount, bool& NoInvoiceYet, bool Multi);
  std::string CountBillable();
  bool WriteBilling(const std::string& Invoice, const std::string& LastTrDate);
  void ReReadBilling(const std::string& Invoice);
  void CombineBilling(int64_t FinanceCharge, int64_t RetainerToBill);
  // The invoice number of the billing WriteBilling found on the bill date.
  const std::string& DuplicateInvoice() const { return duplicate_invoice_; }

 private:
  class FeeScan;
  bool MarkFeeBilled(int Category, CategoryAmounts& BillAmounts, int CategoryCount,
                     bool& NoInvoiceYet, std::string& Invoice, FeeScan& scan);
  bool DrawInvoiceNumber(std::string& Invoice, bool& NoInvoiceYet);
  void SetBillingValues(const std::string& Invoice, const std::string& Sequence, std::string& packed);
  // The billing line and the matter lines; `stage` (may be null) becomes 1
  // once the line is formatted.
  void PrintBilling(const std::string& Invoice, const std::string& combined_note, int* stage);
  void PrintAmounts(const CategoryAmounts& amounts);
  GlInterfaceRecord BillingGlRecord(const CategoryAmounts& amounts, const std::string& Invoice,
                                    const std::string& Sequence) const;
  bool GlGatePasses(const std::string& Invoice) const;
  std::string CaseText(int index) const;
  // The fee-file transaction's sequence number last read (for the failure
  // box of a pass).
  std::string CurrentFeeSequence() const;

  BillingRun& run_;
  const GeneralLedger& ledger_;
  MatterState state_;
  NarrativeList narratives_;
  std::string duplicate_invoice_;
  char decimal_separator_ = '.';
};

}  // namespace cv

#endif  // BILLING_BILL_MATTER_H
