// The billing of one matter: the start of the call and its fee and cost
// passes, each one record-manager transaction.
#include "bill_matter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <cstring>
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


// A record-manager transaction that is rolled back unless it was ended.
class Transaction {
 public:
  // The transaction begins at construction; `multi` goes to BeginMultiLockTransaction unchanged.
  explicit Transaction(bool multi) {
    BeginMultiLockTransaction(multi);
    open_ = true;
  }
  // A transaction still open when the scope ends, as when an exception unwinds it, is rolled back;
  // errors from that rollback are swallowed so the destructor does not throw.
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

  // open_ is cleared before the call, so the destructor never rolls back a transaction already
  // committed or rolled back here.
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

// The locale's decimal separator is read once here and used for every amount the matter computes.
MatterBilling::MatterBilling(BillingRun& run, const GeneralLedger& ledger)
    : run_(run), ledger_(ledger), decimal_separator_(platform::Locale().decimal_separator) {
  // The switches are on unless the system options say "N".
  match_amt_ = run.run().MatchAmt != 0;
  cat_x_inv_ = run.run().CatXInv != 0;
  // Categories by their rank in the payment order; a category the order
  // leaves out comes last, in category order.
  std::vector<int> order;
  // Each character position of PayOrder stands for a category and its digit gives the rank. For
  // PayOrder "3120  " rank 1 is at position 1, rank 2 at 2 and rank 3 at 0, so the order starts 1,
  // 2, 0; ranks 4 to 6 are missing and add nothing. A rank found past the last category also adds
  // nothing.
  const std::string& ranks = run.run().PayOrder;
  for (char rank = '1'; rank <= '6'; ++rank) {
    const size_t c = ranks.find(rank);
    if (c < static_cast<size_t>(kAmountCategories) &&
        std::find(order.begin(), order.end(), static_cast<int>(c)) == order.end())
      order.push_back(static_cast<int>(c));
  }
  // Unranked categories follow in category order; with the example above 3, 4 and 5 are appended,
  // so each category appears exactly once.
  for (int c = 0; c < kAmountCategories; ++c)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  std::copy(order.begin(), order.end(), application_order_.begin());
}

// Trimmed raw value of a case-file field, or empty when the case file is not open or has no such
// field.
std::string MatterBilling::CaseText(int index) const {
  TCVFileStructure* cases = FileStructure(kCaseFile);
  TFieldInfo* field = cases ? cases->FieldByIndex(index) : nullptr;
  return field ? Trim(field->RawValue()) : std::string();
}

// Same lookup as CaseText, giving the scaled value, or 0 when there is no field.
int64_t MatterBilling::CaseScaled(int index) const {
  TCVFileStructure* cases = FileStructure(kCaseFile);
  TFieldInfo* field = cases ? cases->FieldByIndex(index) : nullptr;
  return field ? field->GetAsScaled() : 0;
}

// The eight characters from position 73 of the fee buffer, shown in error messages as the last
// sequence read; empty when the fee file is not open.
std::string MatterBilling::CurrentFeeSequence() const {
  TCVFileStructure* fee = FileStructure(kFeeFile);
  return fee ? Chars(fee->Buffer(), 73, 8) : std::string();
}

// Starts the matter afresh from a default state, then loads the sales tax code, the billing terms
// for the run's bill date and the retainer type flags from the case record; a blank retainer type
// code is passed as a space.
void MatterBilling::ResetMatterState() {
  state_ = MatterState();
  state_.SalesTaxCode = SalesTaxCodeOf(CaseText(case_field::kSalesTax));
  state_.terms = LoadBillingTerms(CaseText(case_field::kAltFmt), run_.run().BillDate, decimal_separator_);
  const std::string rt = CaseText(case_field::kRTCode);
  state_.RetainerTypeFlags = RetainerTypeFlagsFor(rt.empty() ? ' ' : rt[0]);
}

// Milliseconds to pause before a deadlock retry: the attempt number capped at 20, plus 0 to 9 from
// a generator seeded with the process id, so concurrent processes pause for different times.
// Attempt 3 waits 3 to 12 ms.
int DeadlockPause(int attempt) {
  static std::minstd_rand spread(static_cast<unsigned>(getpid()));
  return std::min(attempt, 20) + static_cast<int>(spread() % 10);
}

// Bills fees and costs in one transaction, repeating the pass for a fee hold or a deadlock, then
// goes on to credits and charges with what that pass left; only a duplicate billing returns before
// that step.
void MatterBilling::BillMatter(bool Multi) {
  // Narratives are built only when Multi is set.
  if (Multi) narratives_.Build();
  std::string Invoice1;
  std::string LastTrDate = "010101";
  bool NoInvoiceYet = true;
  bool phase1_billed = false;
  const RunParameters& params = run_.params();
  const bool bills_fees_or_costs = params.BillsType(kTypeFees) || params.BillsType(kTypeDirectCosts) ||
                                   params.BillsType(kTypeIndirectCosts);

  // A pass that is rolled back gives back what it gathered and the number
  // it drew: the next pass or matter draws again, and amounts of
  // transactions whose marking was undone are never billed. Its report
  // lines and run totals go with it.
  auto forget_pass = [&] {
    Invoice1.clear();
    NoInvoiceYet = true;
    for (int c : {kFeeAmount, kDirectCostAmount, kIndirectCostAmount, kSalesTaxAmount})
      state_.BillAmounts[static_cast<size_t>(c)] = 0;
    UndoReportedWork();
  };

  int deadlocks = 0;
  // Each turn resets the matter state; only a fee hold or a deadlock retry sets `again`.
  for (bool again = true; again;) {
    again = false;
    ResetMatterState();
    run_.screen().SetStatus("Checking:  " + run_.MatterCode);
    // With no fee or cost type billed the pass is skipped, but credits and charges are still
    // handled below.
    if (!bills_fees_or_costs) break;
    BeginReportedWork();
    // Declared inside the loop, so each turn begins its own transaction, and one left unfinished
    // is rolled back by its destructor when the turn ends.
    Transaction transaction(Multi);
    try {
      switch (GatherUnbilled(Invoice1, LastTrDate, state_.BillAmounts, 5, NoInvoiceYet, Multi)) {
        case kBillable:
          if (state_.SalesTaxCode > 0)
            ComputeSalesTax(state_.SalesTaxCode, state_.terms.SalesTaxRate, decimal_separator_, state_.BillAmounts);
          if (BillingReport* report = run_.report()) report->EnsureReportStarted();
          // A false result means the matter already has a billing for this date: the pass is
          // undone, the user is told which invoice to unbill, and the call returns without
          // handling credits.
          if (!WriteBilling(Invoice1, LastTrDate)) {
            transaction.Rollback();
            forget_pass();
            platform::ShowInformation("This matter already has a billing dated " + run_.run().BillDateText +
                                      ".\r\rEither change the billing date for this new billing or unbill invoice #" +
                                      Trim(DuplicateInvoice()) + ".");
            run_.screen().RequestTermination();
            return;
          }
          // phase1_billed is set only after the commit, so a failure before it is rolled back and
          // may be retried, while a failure afterwards, in printing, is reported without a retry.
          transaction.Commit();
          phase1_billed = true;
          PrintQueuedReport();
          if (!run_.run().SuppliedInvoice.empty() && Invoice1 == SuppliedInvoiceNumber(run_.run().SuppliedInvoice))
            run_.SuppliedInvoiceUsed = true;
          break;
        // The hold is recorded and the pass rolled back and run again with the hold set.
        case kFeesBelowThreshold:
          run_.holds.FeeHold = true;
          transaction.Rollback();
          forget_pass();
          again = true;
          break;
        // Too many record locks: the pass is undone and the last lock-skip entry gets the matter
        // code with its billable count appended; a list run also records the matter's list
        // position.
        case kLockLimitReached: {
          transaction.Rollback();
          forget_pass();
          const std::string count = CountBillable();
          run_.run().LockSkipList.back() = run_.MatterCode + count;
          if (params.ListRun) run_.SkippedListPositions[run_.MatterCode] = run_.ListPosition;
          break;
        }
        // The run is asked to stop, yet after the loop the call still goes on to credits and
        // charges.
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
      // A committed fee pass cannot be undone, so only a failure before the commit is rolled back
      // and forgotten.
      if (!phase1_billed) {
        try {
          transaction.Rollback();
        } catch (const std::exception&) {
          // The failure in hand is the one to report.
        }
        forget_pass();
        const auto* abort = dynamic_cast<const Abort*>(&failure);
        // A deadlock is retried at most kDeadlockRetries - 1 times, each after a pause from
        // DeadlockPause; `continue` skips the error message.
        if (abort && abort->status() == kDeadlockStatus && ++deadlocks < kDeadlockRetries) {
          std::this_thread::sleep_for(std::chrono::milliseconds(DeadlockPause(deadlocks)));
          again = true;
          continue;
        }
      }
      // Any other failure is shown with the last fee sequence read and stops the run; the loop
      // then ends and credits and charges are still attempted.
      platform::ShowError(std::string(failure.what()) + "\r\rLast successfully read transaction sequence number is " +
                          CurrentFeeSequence());
      run_.screen().RequestTermination();
    }
  }
  // Credits and charges get their own transaction and are told whether the fee pass billed and
  // which invoice it drew.
  BillCreditsAndCharges(Multi, phase1_billed, Invoice1, LastTrDate, NoInvoiceYet);
}

// Applies unapplied credits to open billings, then retainer funds, bills finance charges and
// retainer replenishment, and can move unapplied payments into an automatic retainer billing, all
// in one transaction that is repeated on deadlock or on a lock-limit retry.
void MatterBilling::BillCreditsAndCharges(bool Multi, bool phase1_billed, const std::string& Invoice1,
                                          const std::string& LastTrDate, bool& NoInvoiceYet) {
  const RunParameters& params = run_.params();
  int ApplyCount = 0;
  bool LockRetry = false;
  // A retry starts afresh from what the matter held when this phase began;
  // only the count of credits applied is kept.
  const MatterState state_at_start = state_;
  const bool no_invoice_at_start = NoInvoiceYet;
  const bool match_amt_at_start = match_amt_;
  int deadlocks = 0;
  for (;;) {
    state_ = state_at_start;
    NoInvoiceYet = no_invoice_at_start;
    match_amt_ = match_amt_at_start;
    std::string Invoice2, Sequence2;
    int64_t RetainerAvailable = 0, RetainerOutstanding = 0, RetainerSum = 0, FinanceChargeCredit = 0;
    int64_t FinanceCharge = 0, RetainerToBillAmount = 0, AppliedToFinanceCharge = 0, AppliedToRetainer = 0;
    bool HasOpenBilling = false;
    BeginReportedWork();
    // After the user picks RETRY at the lock limit, the transaction is begun with false instead of
    // Multi.
    Transaction transaction(Multi && !LockRetry);
    try {
      bool BilledInPhase1 = false;
      // A billing written by the fee pass is read back so the charges below can be combined into
      // it.
      if (phase1_billed) {
        ReReadBilling(Invoice1);
        BilledInPhase1 = true;
      }
      FindOldestUnapplied();
      LoadOpenBillings(HasOpenBilling, RetainerSum, FinanceChargeCredit);
      if (state_.credit.amount > 0) {
        // The cap of 10 applications counts across retries because ApplyCount lives outside the
        // loop; each turn applies the oldest unapplied credit.
        while (HasOpenBilling && state_.credit.amount > 0 && ApplyCount < 10) {
          ApplyCount += 1;
          Invoice2.clear();
          ApplyUnapplied(Invoice2, Sequence2);
          HasOpenBilling = AnyOpenBilling();
          if (HasOpenBilling) FindOldestUnapplied();
        }
      }
      RetainerBalances(RetainerAvailable, RetainerOutstanding, RetainerSum);
      if (RetainerAvailable > 0 && HasOpenBilling) ApplyRetainerFunds(Invoice2, RetainerAvailable);
      const int64_t retainer_min = CaseScaled(case_field::kRetainerMin);
      // Retainer replenishment is billed only when the reserve is off, this run bills retainers
      // and the case has a nonzero retainer minimum.
      const bool bills_retainer = !state_.ReserveOn && params.BillsType(kTypeRetainers) && retainer_min != 0;
      if (bills_retainer) RetainerToBillAmount = RetainerToBill(RetainerAvailable, RetainerOutstanding);
      const std::string finance = CaseText(case_field::kFinanceCharge);
      // A finance charge needs a one-character finance code from the listed set, a case status
      // other than H and no hold on all; each open billing's status, date and five amounts feed
      // the computation together with the finance charge credit.
      if (params.BillsType(kTypeFinanceCharges) && finance.size() == 1 &&
          std::strchr("Y89ABCDEF", finance[0]) != nullptr && CaseText(case_field::kStatus1) != "H" && !run_.run().HoldAll) {
        std::vector<FinanceChargeEntry> entries;
        for (const OpenBilling& e : state_.OpenBillings) {
          entries.push_back({static_cast<int>(e.status), static_cast<int32_t>(e.date), e.amounts[kFeeAmount],
                             e.amounts[kDirectCostAmount], e.amounts[kIndirectCostAmount],
                             e.amounts[kFinanceChargeAmount], e.amounts[kSalesTaxAmount]});
        }
        FinanceCharge = ComputeFinanceCharge(state_.terms, entries, FinanceChargeCredit, decimal_separator_);
      }

      // Only a positive finance charge or retainer amount needs an invoice: the fee pass's invoice
      // is reused, otherwise a number is drawn, and if none can be drawn the call ends with the
      // transaction rolled back.
      if (FinanceCharge > 0 || RetainerToBillAmount > 0) {
        if (BilledInPhase1) {
          Invoice2 = Invoice1;
        } else if (!DrawInvoiceNumber(Invoice2, NoInvoiceYet)) {
          transaction.Rollback();
          UndoReportedWork();
          return;
        }
        FindOldestUnapplied();
        int64_t Remaining = state_.credit.amount;
        bool Applied = false;
        // SplitCredit lowers Remaining by what it applies; the GL amount and the delete below
        // depend on that.
        if (Remaining > 0) {
          SplitCredit(Remaining, AppliedToFinanceCharge, AppliedToRetainer, FinanceCharge, RetainerToBillAmount);
          Applied = true;
        }
        const int64_t FinanceUnpaid = FinanceCharge - AppliedToFinanceCharge;
        const int64_t RetainerBefore = RetainerAvailable;
        // When the retainer type covers finance charges, retainer funds pay what the credit left.
        // With a 30.00 charge, 10.00 from the credit and 15.00 of retainer, 20.00 is unpaid, so
        // all 15.00 is applied, the retainer drops to 0 and, if retainers are billed, 15.00 is
        // added to the amount to bill.
        if (RetainerAvailable > 0 && state_.RetainerTypeFlags[kFinanceChargeAmount] && FinanceUnpaid > 0) {
          if (RetainerAvailable >= FinanceUnpaid) {
            AppliedToFinanceCharge += FinanceUnpaid;
            RetainerAvailable -= FinanceUnpaid;
          } else {
            AppliedToFinanceCharge += RetainerBefore;
            RetainerAvailable = 0;
          }
          if (bills_retainer) RetainerToBillAmount += RetainerBefore - RetainerAvailable;
        }
        if (AppliedToFinanceCharge > 0 || AppliedToRetainer > 0) {
          int32_t remembered = 0;
          char type = ' ';
          // The credit's bill record is reread by position so its type and fields are in hand for
          // the GL and application records.
          if (Applied) {
            remembered = state_.credit.position;
            ReadBillAt(remembered);
            type = CurrentBillType();
          }
          // Applications carry negative amounts; when the credit paid part of the finance charge,
          // that category is reset to the credit's part alone.
          CategoryAmounts v{0, 0, 0, -AppliedToFinanceCharge, 0, -AppliedToRetainer};
          if (Applied) {
            if (FinanceUnpaid != FinanceCharge) v[kFinanceChargeAmount] = -(FinanceCharge - FinanceUnpaid);
            if (CreditGlGatePasses())
              WriteCreditGL(type, Invoice2, Sequence2, v, state_.credit.amount - Remaining);
            // A partly used credit keeps its remainder; a fully used one is deleted below.
            if (Remaining != 0) UpdateUnappliedAmount(Remaining);
            WriteApplication(v, Invoice2, Sequence2);
            ReportApplication(type, v, Invoice2);
            if (BilledInPhase1) MarkBilling(v, Invoice2);
          }
          // Retainer funds used give a separate transfer with a new sequence number, the used
          // amount in both the finance charge and retainer categories, and a narrative when the
          // terms have one.
          if (RetainerBefore != RetainerAvailable) {
            const int64_t used = RetainerBefore - RetainerAvailable;
            v[kFinanceChargeAmount] = -used;
            v[kRetainerAmount] = -used;
            NextSequenceNumber(Sequence2);
            if (!state_.terms.TransferNarrative.empty()) WriteTransferNarrative(Sequence2);
            if (CreditGlGatePasses()) WriteCreditGL('R', Invoice2, Sequence2, v, 0);
            WriteApplication(v, Invoice2, Sequence2);
            ReportApplication('R', v, Invoice2);
            if (BilledInPhase1) MarkBilling(v, Invoice2);
          }
          // The writes above changed the record in hand, so the credit is reread by its remembered
          // position before it is deleted.
          if (Applied && Remaining == 0) {
            ReadBillAt(remembered);
            DeleteRecord(kBillFile);
            state_.credit.position = 0;
          }
        }
        if (BillingReport* report = run_.report()) report->EnsureReportStarted();
        // A fee-pass billing absorbs the charges through CombineBilling; otherwise a new billing
        // is written with the finance charge and retainer amounts set.
        if (BilledInPhase1) {
          CombineBilling(FinanceCharge, RetainerToBillAmount);
        } else {
          state_.BillAmounts[kFinanceChargeAmount] = FinanceCharge;
          state_.BillAmounts[kRetainerAmount] = RetainerToBillAmount;
          if (!WriteBilling(Invoice2, LastTrDate)) {
            transaction.Rollback();
            UndoReportedWork();
            return;
          }
        }
      }

      // Only when automatic retainers are on and a billing was written does a positive unapplied
      // payment total get its own retainer billing, with the payments assigned to it.
      if (run_.run().AutoRetainers && run_.BillingWritten) {
        int64_t total = 0;
        UnappliedPaymentTotal(total);
        if (total > 0) {
          std::string Invoice3;
          if (!WriteRetainerBilling(Invoice3, total)) {
            transaction.Rollback();
            UndoReportedWork();
            return;
          }
          AssignPaymentsToRetainer(Invoice3);
        }
      }
      // This is the one exit that keeps the work; every other return leaves the transaction rolled
      // back.
      transaction.Commit();
      PrintQueuedReport();
      return;
    } catch (const std::exception& failure) {
      // Rollback clears open_, so the destructor does not roll back a second time.
      try {
        transaction.Rollback();
      } catch (const std::exception&) {
        // The failure in hand is the one to report.
      }
      UndoReportedWork();
      const auto* abort = dynamic_cast<const Abort*>(&failure);
      // Deadlocks are retried as in the fee pass; LockRetry and ApplyCount keep their values.
      if (abort && abort->status() == kDeadlockStatus && ++deadlocks < kDeadlockRetries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(DeadlockPause(deadlocks)));
        continue;
      }
      // At the lock limit the user chooses: RETRY repeats the phase with LockRetry set, CANCEL
      // returns and leaves this matter's credits unapplied.
      if (abort && abort->status() == kLockLimitStatus) {
        const std::string text =
            "MATTER IDENTIFYING CODE:     " + Trim(run_.MatterCode.substr(0, 7)) + "-" +
            Trim(run_.MatterCode.substr(7, 7)) +
            "\r\r\rThe Pervasive/Btrieve \"Record Locks Per Client\" limit was exceeded while attempting to "
            "apply cash to one or more open invoices on the above matter.\r\r\rYou have two options:\r\r"
            "CANCEL  - Skip this operation and continue to run the Billing Generator.  You may then "
            "apply cash manually to this matter or increase your Btrieve \"Record Locks Per "
            "Client\" setting and rerun the Billing Generator for this case.\r\r"
            "RETRY  - Continue to apply cash without locking the involved transactions.  This creates "
            "a small risk of an invoice's paid status being set incorrectly if another user is "
            "simultaneously modifying or deleting transactions on open invoices for this matter. "
            "If you are certain that this is not the case, it is safe to continue this operation.";
        if (platform::AskRetryCancel(text)) {
          LockRetry = true;
          continue;
        }
        return;
      }
      // Any other failure is reported as an interruption after fees and costs, and the run is
      // asked to stop.
      platform::ShowError(std::string(failure.what()) + "\r\rThe Billing Generator was interrupted on case " +
                          Trim(run_.MatterCode.substr(0, 7)) + "-" + Trim(run_.MatterCode.substr(7, 7)) +
                          " after fees and costs, if any, were successfully billed.\r\rYou will need to rerun the "
                          "Billing Generator if you wish to apply payments, retainer transfers, etc.");
      run_.screen().RequestTermination();
      return;
    }
  }
}

}  // namespace cv
