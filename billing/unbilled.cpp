// The matter's unbilled fees and costs in the fee file: found by key 1
// (matter, type, date), marked with the matter's invoice number as they are
// accepted, added into the billing's amounts, and withdrawn again by the
// threshold rule.
#include <algorithm>
#include <cstring>
#include <exception>

#include "bill_matter.h"
#include "fixed_text.h"
#include "invoice_numbers.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "startup.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// Fee-file record positions (1-based) and field indexes of its layout.
constexpr size_t kTrTypeAt = 19;
constexpr size_t kTrDateAt = 20;
constexpr size_t kSubTypeAt = 26;
constexpr size_t kHndrAt = 37;
constexpr size_t kGroupCodeAt = 38;
constexpr size_t kInvoiceAt = 65;
constexpr size_t kSequenceAt = 73;
constexpr int kFeeBilAmtField = 15;
constexpr int kFeeInvoiceField = 16;

char ByteAt(const std::string& record, size_t position) {
  return position >= 1 && position <= record.size() ? record[position - 1] : ' ';
}

std::string Wrapped(const std::string& sentence, const std::exception& e) {
  return sentence + "\r\r" + e.what();
}

int StatusOf(const std::exception& e) {
  const auto* abort = dynamic_cast<const Abort*>(&e);
  return abort ? abort->status() : 0;
}

}  // namespace

bool CheckThreshold(char Status1, int64_t threshold, CategoryAmounts& BillAmounts) {
  const int64_t t = threshold * 100;
  int64_t& fee = BillAmounts[kFeeAmount];
  int64_t& direct = BillAmounts[kDirectCostAmount];
  int64_t& indirect = BillAmounts[kIndirectCostAmount];
  switch (Status1) {
    case 'U':
      if (fee >= t) return false;
      fee = direct = indirect = 0;
      return true;
    case 'T':
      if (fee + direct + indirect >= t) return false;
      fee = direct = indirect = 0;
      return true;
    case 'D':
      if (fee >= t) return false;
      fee = 0;
      return true;
    case 'V':
      if (fee < t) fee = 0;
      return false;
    case 'G':
      if (direct + indirect >= t) return false;
      direct = indirect = 0;
      return true;
    default:
      return false;
  }
}

bool GroupCodeMatches(const RunParameters& params, const std::string& GroupCode) {
  if (Trim(GroupCode).empty()) return false;
  if (params.GroupPrefixMatch) return GroupCode[0] == params.GroupPrefix;
  return GroupCode == params.GroupCodeFilter;
}

int CategoryOf(char SubType) {
  if (SubType == 'D') return kDirectCostAmount;
  if (SubType == 'I') return kIndirectCostAmount;
  return kFeeAmount;
}

// One pass over the matter's transactions of one type in the fee file: the
// search key, the record in hand and, in the main run, the count of
// fee-file records this pass holds locked.
class MatterBilling::FeeScan {
 public:
  FeeScan(BillingRun& run, bool multi) : run_(run), multi_(multi), lock_count_(multi ? 0 : -1) {
    fee_ = FileStructure(kFeeFile);
    if (!fee_) throw Abort("The fee file is not open.");
    const RunParameters& p = run.params();
    const bool fees = p.BillsType(kTypeFees) && !run.holds.FeeHold;
    costs_ = (p.BillsType(kTypeDirectCosts) || p.BillsType(kTypeIndirectCosts)) && !run.holds.CostHold;
    const char type = fees ? 'F' : (costs_ ? 'C' : ' ');
    if (type != ' ') key_ = run.MatterCode + type + DatePart();
  }

  // Whether a key could be built (fees or costs are wanted).
  bool HasKey() const { return !key_.empty(); }
  char Type() const { return key_[14]; }
  bool CostsGathered() const { return costs_; }
  void SwitchToCosts() {
    key_[14] = 'C';
    key_.replace(15, std::string::npos, DatePart());
  }

  const std::string& record() const { return fee_->Buffer(); }
  TCVFileStructure& structure() { return *fee_; }
  bool at_end() const { return at_end_; }
  int lock_count() const { return lock_count_; }
  const std::string& last_sequence() const { return last_sequence_; }

  // The first record at or after the key; waits for a record another user
  // holds locked.
  bool ReadFirst() {
    const bool found = ReadByKeyWaiting(kFeeFile, key_, fee_->Buffer(), at_end_, kSearchGreaterOrEqual);
    if (found) {
      Count();
      last_sequence_ = Chars(record(), kSequenceAt, 8);
    }
    return found;
  }
  // The next record by key 1 (the bookkeeping of the caller's choice).
  void ReadNext() {
    cv::ReadNext(kFeeFile, fee_->Buffer(), at_end_);
    if (!at_end_) Count();
  }

  bool InRange() const {
    if (at_end_) return false;
    const std::string& r = record();
    return r.size() >= kSequenceAt + 7 && r.compare(kTrDateAt - 1, 6, run_.params().EndTranDate) <= 0 &&
           ByteAt(r, kTrTypeAt) == key_[14] && r.compare(4, 14, run_.MatterCode) == 0;
  }

  // Releases the record in hand (the main run only).
  void Unlock() {
    if (!multi_) return;
    UnlockRecord(kFeeFile);
    lock_count_ = std::max(0, lock_count_ - 1);
  }

  void SetLastSequence() { last_sequence_ = Chars(record(), kSequenceAt, 8); }

 private:
  std::string DatePart() const { return run_.params().AgerMode ? "010101" : run_.params().StartTranDate; }
  void Count() {
    if (multi_) ++lock_count_;
  }

  BillingRun& run_;
  TCVFileStructure* fee_ = nullptr;
  bool multi_;
  bool costs_ = false;
  int lock_count_;
  bool at_end_ = false;
  std::string key_;
  std::string last_sequence_;
};

int MatterBilling::GatherUnbilled(std::string& Invoice, std::string& LastTrDate, CategoryAmounts& BillAmounts,
                                  int CategoryCount, bool& NoInvoiceYet, bool Multi) {
  (void)CategoryCount;
  const RunParameters& params = run_.params();
  int result = kNothingToBill;
  FeeScan scan(run_, Multi);
  if (!scan.HasKey()) return result;
  const std::string status1 = CaseText(case_field::kStatus1);
  const char Status1 = status1.empty() ? ' ' : status1[0];
  const int64_t threshold = CaseScaled(case_field::kThreshhold);
  try {
    for (;;) {
      if (!scan.ReadFirst()) {
        if (scan.Type() == 'F' && scan.CostsGathered()) {
          scan.SwitchToCosts();
          continue;
        }
        break;
      }
      bool fatal = false;
      while (scan.InRange()) {
        const std::string& r = scan.record();
        const std::string TrDate = Chars(r, kTrDateAt, 6);
        if (!Trim(Chars(r, kInvoiceAt, 8)).empty() || ByteAt(r, kHndrAt) == 'H' ||
            TrDate < params.StartTranDate) {
          scan.Unlock();
        } else if (params.GroupFilterOn && !GroupCodeMatches(params, Chars(r, kGroupCodeAt, 2))) {
          // Passed over without the step's bookkeeping.
          scan.Unlock();
          scan.ReadNext();
          continue;
        } else {
          const int category = CategoryOf(ByteAt(r, kSubTypeAt));
          if ((category == kDirectCostAmount && !params.BillsType(kTypeDirectCosts)) ||
              (category == kIndirectCostAmount && !params.BillsType(kTypeIndirectCosts))) {
            scan.Unlock();
          } else {
            if (params.AgerMode && !NoInvoiceYet) BillAmounts.fill(0);
            if (!MarkFeeBilled(category, BillAmounts, CategoryCount, NoInvoiceYet, Invoice, scan)) {
              fatal = true;
              break;
            }
          }
        }
        scan.ReadNext();
        if (!scan.at_end()) {
          scan.SetLastSequence();
          const std::string next_date = Chars(scan.record(), kTrDateAt, 6);
          if (next_date > LastTrDate) LastTrDate = next_date;
        }
      }
      if (fatal) {
        result = kGatherFatal;
        break;
      }
      // The record that ended the matter's transactions of this type.
      if (!scan.at_end()) scan.Unlock();
      if (result == kNothingToBill && !NoInvoiceYet) result = kBillable;
      if (scan.Type() == 'C' || !scan.CostsGathered()) break;
      if (BillAmounts[kFeeAmount] < threshold * 100 && (Status1 == 'U' || Status1 == 'V')) {
        result = Status1 == 'U' ? kNothingToBill : kFeesBelowThreshold;
        BillAmounts[kFeeAmount] = 0;
        break;
      }
      scan.SwitchToCosts();
    }
  } catch (const std::exception& e) {
    if (StatusOf(e) == kDeadlockStatus) throw;  // the matter is billed again
    if (StatusOf(e) == kLockLimitStatus) {
      run_.run().LockSkipList.push_back(run_.MatterCode);
      run_.run().HighestLockCount = std::max(run_.run().HighestLockCount, scan.lock_count());
      return kLockLimitReached;
    }
    platform::ShowError(Wrapped("Error attempting to read transactions from Fee.cf:", e));
    const std::string last = scan.last_sequence().empty()
                                 ? std::string()
                                 : "\rLast record read:  " + scan.last_sequence() + "\r\r";
    throw Abort("Error attempting to read transactions from fee.cf." + last +
                    "     The application will be terminated.\r\r" + e.what(),
                StatusOf(e));
  }
  if (result == kBillable && std::strchr("DTGUV", Status1) != nullptr && Status1 != '\0') {
    // Fees below the threshold of a status-V matter whose costs are not
    // gathered leave nothing to bill: the fees stay unmarked.
    if (Status1 == 'V' && !scan.CostsGathered() && BillAmounts[kFeeAmount] < threshold * 100) {
      BillAmounts[kFeeAmount] = 0;
      result = kNothingToBill;
    } else if (CheckThreshold(Status1, threshold, BillAmounts)) {
      result = kNothingToBill;
    }
  }
  return result;
}

bool MatterBilling::MarkFeeBilled(int Category, CategoryAmounts& BillAmounts, int CategoryCount,
                                  bool& NoInvoiceYet, std::string& Invoice, FeeScan& scan) {
  (void)CategoryCount;
  try {
    TCVFileStructure& fee = scan.structure();
    fee.UnpackFields();
    if (NoInvoiceYet) {
      try {
        const std::string& supplied = run_.run().SuppliedInvoice;
        if (!supplied.empty() && !run_.SuppliedInvoiceUsed) {
          NoInvoiceYet = false;
          Invoice = SuppliedInvoiceNumber(supplied);
          const std::string digits = Trim(Invoice);
          if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 8) {
            platform::ShowError("The invoice number supplied (" + Invoice + ") is not valid.");
            throw Abort("The invoice number you have supplied (" + Invoice + ") is not valid.");
          }
        } else if (!DrawInvoiceNumber(Invoice, NoInvoiceYet)) {
          return false;
        }
      } catch (const std::exception& e) {
        if (StatusOf(e) == kDeadlockStatus) throw;  // the matter is billed again
        platform::ShowError("Unable to obtain a valid invoice number (" + Invoice + ")");
        throw Abort(Wrapped("Unable to obtain a valid invoice number.", e), StatusOf(e));
      }
    }
    if (run_.params().AgerMode) BillAmounts.fill(0);
    try {
      fee.FieldByIndex(kFeeInvoiceField)->SetRawValue(Invoice);
      fee.PackFields();
      if (!UpdateRecord(kFeeFile, fee.Buffer().substr(4, 76), fee.Buffer()))
        throw Abort("A record lock was encountered.");
      BillAmounts[static_cast<size_t>(Category)] += fee.FieldByIndex(kFeeBilAmtField)->GetAsScaled();
    } catch (const std::exception& e) {
      throw Abort(Wrapped("Unable to assign an invoice number to a fee transaction.", e), StatusOf(e));
    }
    return true;
  } catch (const std::exception& e) {
    throw Abort(Wrapped("Unknown error in Billing Calculator routine.", e), StatusOf(e));
  }
}

bool MatterBilling::DrawInvoiceNumber(std::string& Invoice, bool& NoInvoiceYet) {
  if (!NextInvoiceNumber(Invoice, NoInvoiceYet, run_.invoices)) return false;
  // A number already on a billing or a transaction (a number once supplied
  // to a run) is passed over. The look-up moves the fee file: the scan's
  // record is read again afterwards.
  TCVFileStructure* fee = FileStructure(kFeeFile);
  const bool scanning = !fee->AtEnd() && !Trim(Chars(fee->Buffer(), 5, 7)).empty();
  if (scanning) fee->SetBookmark();
  bool drawn = true;
  while (drawn && InvoiceNumberInUse(Invoice)) {
    NoInvoiceYet = true;
    drawn = NextInvoiceNumber(Invoice, NoInvoiceYet, run_.invoices);
  }
  if (scanning) {
    fee->GotoBookmark();
    fee->UnpackFields();
  }
  return drawn;
}

std::string MatterBilling::CountBillable() {
  const RunParameters& params = run_.params();
  FeeScan scan(run_, false);
  if (!scan.HasKey()) return "unknown";
  long count = 0;
  for (;;) {
    if (scan.ReadFirst()) {
      while (scan.InRange()) {
        const std::string& r = scan.record();
        const int category = CategoryOf(ByteAt(r, kSubTypeAt));
        if (Trim(Chars(r, kInvoiceAt, 8)).empty() && ByteAt(r, kHndrAt) != 'H' &&
            Chars(r, kTrDateAt, 6) >= params.StartTranDate &&
            (!params.GroupFilterOn || GroupCodeMatches(params, Chars(r, kGroupCodeAt, 2))) &&
            !(category == kDirectCostAmount && !params.BillsType(kTypeDirectCosts)) &&
            !(category == kIndirectCostAmount && !params.BillsType(kTypeIndirectCosts))) {
          ++count;
        }
        scan.ReadNext();
      }
      if (!scan.at_end() && ByteAt(scan.record(), kTrTypeAt) == 'T') break;
    }
    if (scan.Type() != 'F' || !scan.CostsGathered()) break;
    scan.SwitchToCosts();
  }
  char text[32];
  std::snprintf(text, sizeof text, "%20ld", count);
  return text;
}

}  // namespace cv
