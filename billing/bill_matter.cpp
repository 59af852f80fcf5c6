// The billing of one matter: the start of the call and its fee and cost
// passes, each one record-manager transaction.
#include "bill_matter.h"

#include <exception>

#include "fixed_text.h"
#include "invoice_numbers.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// Case-file field indexes the billing reads.
constexpr int kCaseAltFmt = 4;
constexpr int kCaseSalesTax = 13;

// A record-manager transaction that is rolled back unless it was ended.
class Transaction {
 public:
  explicit Transaction(bool multi) {
    BeginMultiLockTransaction(multi);
    open_ = true;
  }
  ~Transaction() {
    if (!open_) return;
    try {
      RollbackTransaction();
    } catch (const std::exception&) {
      // Already on a failure's way out; the record manager ends an
      // unfinished transaction with the client in any case.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() {
    open_ = false;
    CommitTransaction();
  }
  void Rollback() {
    open_ = false;
    RollbackTransaction();
  }

 private:
  bool open_ = false;
};

}  // namespace

MatterBilling::MatterBilling(BillingRun& run, const GeneralLedger& ledger)
    : run_(run), ledger_(ledger), decimal_separator_(platform::Locale().decimal_separator) {}

std::string MatterBilling::CaseText(int index) const {
  TCVFileStructure* cases = FileStructure(kCaseFile);
  TFieldInfo* field = cases ? cases->FieldByIndex(index) : nullptr;
  return field ? Trim(field->RawValue()) : std::string();
}

std::string MatterBilling::CurrentFeeSequence() const {
  TCVFileStructure* fee = FileStructure(kFeeFile);
  return fee ? Chars(fee->Buffer(), 73, 8) : std::string();
}

void MatterBilling::ResetMatterState() {
  state_ = MatterState();
  state_.SalesTaxCode = SalesTaxCodeOf(CaseText(kCaseSalesTax));
  state_.terms = LoadBillingTerms(CaseText(kCaseAltFmt), run_.run().BillDate, decimal_separator_);
}

void MatterBilling::BillMatter(bool Multi) {
  if (Multi) narratives_.Build();
  std::string Invoice1;
  std::string LastTrDate = "010101";
  bool NoInvoiceYet = true;
  int Phase1Result = -1;
  const RunParameters& params = run_.params();
  const bool bills_fees_or_costs = params.BillsType(kTypeFees) || params.BillsType(kTypeDirectCosts) ||
                                   params.BillsType(kTypeIndirectCosts);

  // A pass that is rolled back gives back what it gathered and the number
  // it drew: the next pass or matter draws again, and amounts of
  // transactions whose marking was undone are never billed.
  auto forget_pass = [&] {
    Invoice1.clear();
    NoInvoiceYet = true;
    for (int c : {kFeeAmount, kDirectCostAmount, kIndirectCostAmount, kSalesTaxAmount})
      state_.BillAmounts[static_cast<size_t>(c)] = 0;
  };

  for (bool again = true; again;) {
    again = false;
    ResetMatterState();
    run_.screen().SetStatus("Checking:  " + run_.MatterCode);
    if (!bills_fees_or_costs) break;
    Transaction transaction(Multi);
    try {
      Phase1Result = GatherUnbilled(Invoice1, LastTrDate, state_.BillAmounts, 5, NoInvoiceYet, Multi);
      switch (Phase1Result) {
        case kBillable:
          if (state_.SalesTaxCode > 0)
            ComputeSalesTax(state_.SalesTaxCode, state_.terms.SalesTaxRate, decimal_separator_, state_.BillAmounts);
          if (BillingReport* report = run_.report()) report->EnsureReportStarted();
          if (!WriteBilling(Invoice1, LastTrDate)) {
            transaction.Rollback();
            forget_pass();
            platform::ShowInformation("This matter already has a billing dated " + run_.run().BillDateText +
                                      ".\r\rEither change the billing date for this new billing or unbill invoice #" +
                                      Trim(DuplicateInvoice()) + ".");
            run_.screen().RequestTermination();
            return;
          }
          transaction.Commit();
          if (!run_.run().SuppliedInvoice.empty() && Invoice1 == SuppliedInvoiceNumber(run_.run().SuppliedInvoice))
            run_.SuppliedInvoiceUsed = true;
          break;
        case kFeesBelowThreshold:
          run_.holds.FeeHold = true;
          transaction.Rollback();
          forget_pass();
          again = true;
          break;
        case kLockLimitReached: {
          transaction.Rollback();
          forget_pass();
          const std::string count = CountBillable();
          run_.run().LockSkipList.back() = run_.MatterCode + count;
          break;
        }
        case kGatherFatal:
          transaction.Rollback();
          forget_pass();
          run_.screen().RequestTermination();
          break;
        default:  // nothing to bill
          transaction.Rollback();
          forget_pass();
          break;
      }
    } catch (const std::exception& failure) {
      try {
        transaction.Rollback();
      } catch (const std::exception&) {
        // The failure in hand is the one to report.
      }
      forget_pass();
      // Whatever it had reached, the pass billed nothing.
      if (Phase1Result == kBillable) Phase1Result = kGatherFatal;
      platform::ShowError(std::string(failure.what()) + "\r\rLast successfully read transaction sequence number is " +
                          CurrentFeeSequence());
      run_.screen().RequestTermination();
    }
  }
  // The credits, finance charges and retainers of the matter follow here.
  (void)Phase1Result;
}

}  // namespace cv
