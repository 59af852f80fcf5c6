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

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "billing_run.h"
#include "invoice_numbers.h"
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
// A number header another program's transaction holds (the record
// manager's deadlock status: two runs may each hold the header the other
// needs). The matter's transaction is rolled back, which lets the other go
// on, and after a short pause the matter is billed again; after
// kDeadlockRetries in a row it is a failure.
inline constexpr int kDeadlockRetries = 200;
// The pause before billing a matter again, milliseconds: growing with the
// attempt, and apart for two programs, so that two runs do not meet again.
int DeadlockPause(int attempt);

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

// Field indexes of the case file's structure that the billing reads.
namespace case_field {
inline constexpr int kAltFmt = 4;
inline constexpr int kSalesTax = 13;
inline constexpr int kFinanceCharge = 14;
inline constexpr int kStatus1 = 18;
inline constexpr int kStatus2 = 19;
inline constexpr int kRTCode = 21;
inline constexpr int kThreshhold = 25;   // whole currency units
inline constexpr int kRetainerMin = 28;  // whole currency units
inline constexpr int kCtdRetPmts = 53;   // hundredths
inline constexpr int kCtdRetTrans = 65;  // hundredths
}  // namespace case_field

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

  // The oldest unapplied payment or adjustment of the matter.
  struct UnappliedCredit {
    int32_t position = 0;  // 0: none
    int64_t amount = 0;    // positive: the credit's amount
    std::string date = "010101";
  };
  // One billing of the matter that is open or held, as the credits see it.
  struct OpenBilling {
    enum Status : int { kOpen = 1, kExcluded = 99, kSettled = -1, kNothingPositive = -2 };
    int64_t status = kOpen;
    int64_t date = 0;     // YYMMDD of the invoice's first record
    int64_t invoice = 0;
    CategoryAmounts amounts{};  // what is still open, per category
    int64_t balance = 0;
  };

  // The matter's state, reset at the start of every pass.
  struct MatterState {
    CategoryAmounts BillAmounts{};
    UnappliedCredit credit;
    std::vector<OpenBilling> OpenBillings;
    bool ReserveOn = false;
    int SalesTaxCode = 0;
    BillingTerms terms;
    // Which categories of a billing retainer funds may pay.
    std::array<bool, kAmountCategories> RetainerTypeFlags{};
  };
  const MatterState& state() const { return state_; }
  // Tests of the allocation rules set the matter's table of open billings.
  MatterState& TEST_state() { return state_; }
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

  // Payments and adjustments.
  void FindOldestUnapplied();
  void LoadOpenBillings(bool& HasOpenBilling, int64_t& RetainerSum, int64_t& FinanceChargeCredit);
  bool AnyOpenBilling() const;
  void ApplyUnapplied(std::string& Invoice, const std::string& Sequence);
  bool FindTargetBilling(int64_t& Available, CategoryAmounts& TargetVector, int& Index, std::string& Invoice);
  // In retainer mode (`retainer_mode`) only the categories retainer funds
  // may pay are allocated. Nothing goes to a billing whose available
  // balance is not positive.
  bool AllocateCredit(int64_t& Credit, int64_t& Available, const CategoryAmounts& TargetVector,
                      CategoryAmounts& Allocation, bool retainer_mode) const;
  bool DistributeCredit(std::vector<CategoryAmounts>& Allocations, std::vector<bool>& considered,
                        int64_t Credit) const;
  void MarkBilling(const CategoryAmounts& Allocation, const std::string& Invoice);
  static void SplitCredit(int64_t& Remaining, int64_t& AppliedToFinanceCharge, int64_t& AppliedToRetainer,
                          int64_t FinanceCharge, int64_t RetainerToBill);
  // The categories in the order credits pay them: the system options' ranks,
  // then any category the options leave out, in category order.
  const std::array<int, kAmountCategories>& ApplicationOrder() const { return application_order_; }

  // Retainers.
  static std::array<bool, kAmountCategories> RetainerTypeFlagsFor(char RTCode);
  void RetainerBalances(int64_t& RetainerAvailable, int64_t& RetainerOutstanding, int64_t RetainerSum);
  void ApplyRetainerFunds(std::string& Invoice, int64_t& RetainerAvailable);
  int64_t RetainerToBill(int64_t RetainerAvailable, int64_t RetainerOutstanding) const;
  void UnappliedPaymentTotal(int64_t& Total);
  bool WriteRetainerBilling(std::string& Invoice3, int64_t Total);
  void AssignPaymentsToRetainer(const std::string& Invoice3);

  // Application records.
  void WriteApplication(const CategoryAmounts& Allocation, const std::string& Invoice, const std::string& Sequence);
  void AddToRunTotals(const CategoryAmounts& Allocation);
  void WriteCreditGL(char Type, const std::string& Invoice, const std::string& Sequence,
                     const CategoryAmounts& Allocation, int64_t Amount);
  void ReportApplication(char Type, const CategoryAmounts& Allocation, const std::string& Invoice);

 private:
  class FeeScan;
  bool MarkFeeBilled(int Category, CategoryAmounts& BillAmounts, int CategoryCount,
                     bool& NoInvoiceYet, std::string& Invoice, FeeScan& scan);
  bool DrawInvoiceNumber(std::string& Invoice, bool& NoInvoiceYet);
  void SetBillingValues(const std::string& Invoice, const std::string& Sequence, std::string& packed);
  // The billing record of BillAmounts on `date`, packed into `packed`.
  void FillBillingRecord(const std::string& Invoice, const std::string& Sequence, const std::string& date,
                         std::string& packed);
  // A billing's line (counted in BillCount) and the matter lines under it.
  std::vector<std::string> BillingLines(const std::string& Invoice, const std::string& date_text,
                                        const std::string& combined_note);
  static std::string LinePrefix(int BillCount);
  std::string MatterText() const;  // "CLIENT-SUFFIX", trimmed
  static std::string AmountsLine(const CategoryAmounts& amounts);
  static std::string AmountsLine(const CategoryAmounts& amounts, int64_t total);
  GlInterfaceRecord BillingGlRecord(const CategoryAmounts& amounts, const std::string& Invoice,
                                    const std::string& Sequence, const std::string& date) const;
  bool GlGatePasses(const std::string& Invoice) const;
  // A field of the matter's case record: text trimmed, or a packed
  // decimal scaled by its decimals (0 when the field is missing).
  std::string CaseText(int index) const;
  int64_t CaseScaled(int index) const;
  // The fee-file transaction's sequence number last read (for the failure
  // box of a pass).
  std::string CurrentFeeSequence() const;

  // The second phase of BillMatter: credits, finance charge, retainers.
  void BillCreditsAndCharges(bool Multi, bool phase1_billed, const std::string& Invoice1,
                             const std::string& LastTrDate, bool& NoInvoiceYet);
  // Bill-file helpers.
  void ReadBillAt(int32_t Position);
  char CurrentBillType() const;
  void RewriteBill(bool Unlock);
  void UpdateUnappliedAmount(int64_t Remaining);
  void SetBillingPaid(const std::string& Invoice);
  void LoadOpenBilling();
  void WriteTransferNarrative(const std::string& Sequence);
  int64_t BillAmount(int category) const;  // of the bill structure's record
  bool CreditGlGatePasses() const;
  // Report lines wait for the transaction that made them: printed when it
  // commits, forgotten when it is rolled back.
  void QueueReportBlock(std::vector<std::string> lines);
  void PrintQueuedReport();
  void BeginReportedWork();
  void UndoReportedWork();

  BillingRun& run_;
  const GeneralLedger& ledger_;
  std::array<int, kAmountCategories> application_order_{};
  bool match_amt_ = true;
  bool cat_x_inv_ = true;
  std::vector<std::vector<std::string>> queued_report_;
  RunTotals totals_before_;
  bool billing_written_before_ = false;
  MatterState state_;
  NarrativeList narratives_;
  std::string duplicate_invoice_;
  char decimal_separator_ = '.';
};

}  // namespace cv

#endif  // BILLING_BILL_MATTER_H
