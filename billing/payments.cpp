// Payments and adjustments: the matter's unapplied credits, oldest first,
// applied to its open billings, over the categories of one billing or
// spread over several; the table of open billings they are applied to;
// the paid marks.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "bill_file.h"
#include "bill_matter.h"
#include "invoice_numbers.h"
#include "fixed_text.h"
#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Left;
using fixed_text::Trim;
using namespace bill_file;

// Accepts only one to eighteen digits after trimming, so any sign, blank or longer text throws an
// Abort, and eighteen digits always fit in int64_t; for example "  0042 " gives 42.
int64_t Integer(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
    throw Abort("'" + text + "' is not a valid integer value");
  return std::stoll(t);
}

int32_t CurrentPosition() {
  // The position is taken from the bill file's current record, through the shared buffer.
  TDynCharArr buffer = Bill().Buffer();
  return GetPosition(kBillFile, buffer);
}

}  // namespace

int64_t MatterBilling::BillAmount(int category) const {
  // Amount categories are stored in consecutive fields starting at kFirstAmount, and the value
  // comes back scaled to an integer.
  return Bill().FieldByIndex(kFirstAmount + category)->GetAsScaled();
}

char MatterBilling::CurrentBillType() const {
  const std::string& t = Bill().FieldByIndex(kTrType)->RawValue();
  // A blank type field reads as ' ', so callers can compare against a letter without checking for
  // empty text.
  return t.empty() ? ' ' : t[0];
}

void MatterBilling::ReadBillAt(int32_t Position) {
  // The fields are unpacked after the read so that FieldByIndex reflects the record just read.
  ReadByPosition(kBillFile, Bill().Buffer(), Position);
  Bill().UnpackFields();
}

void MatterBilling::RewriteBill(bool Unlock) {
  TCVFileStructure& bill = Bill();
  bill.PackFields();
  // Packs the fields into the buffer before updating. The update gets the buffer from its fifth
  // character and also the whole buffer; a failed update throws as a record lock.
  if (!UpdateRecord(kBillFile, bill.Buffer().substr(4), bill.Buffer())) throw Abort("A record lock was encountered.");
  if (Unlock) UnlockRecord(kBillFile);
}

void MatterBilling::UpdateUnappliedAmount(int64_t Remaining) {
  // Writes the remaining credit back as the negated retainer amount on whichever bill record is
  // current, then rewrites and unlocks it.
  SetAmount(kFirstAmount + kRetainerAmount, -Remaining);
  RewriteBill(true);
}

void MatterBilling::FindOldestUnapplied() {
  // Scans the matter's 'P' records, then its 'A' records, from the date held in the credit.
  // Records with no invoice are unapplied credits, and the scan keeps the earliest one as the
  // current credit.
  UnappliedCredit& credit = state_.credit;
  credit.position = 0;
  credit.amount = 0;
  // Both scans start at the date held on entry, not at a date found by the 'P' scan.
  const std::string start = credit.date;
  for (char type : {'P', 'A'}) {
    const std::string key = run_.MatterCode + type + start;
    bool at_end = false;
    bool found = ReadBillFrom(key, at_end);
    while (found && !at_end && OfMatter(Record(), run_.MatterCode) && TypeOf(Record()) == type) {
      const std::string r = Record();
      const int64_t ret = BillAmount(kRetainerAmount);
      if (Trim(InvoiceOf(r)).empty() && ret == 0) {
        // An empty credit is removed; the scan goes on after it.
        DeleteRecord(kBillFile);
        found = ReadBillFrom(key, at_end);
        continue;
      }
      if (Trim(InvoiceOf(r)).empty()) {
        if (credit.position == 0 || DateOf(r) < credit.date) {
          credit.position = CurrentPosition();
          // Credits carry a negative retainer amount, so the held amount is positive; a retainer
          // of -300 gives 300.
          credit.amount = -ret;
          credit.date = DateOf(r);
          found = false;  // this type's scan ends on the credit, which stays locked
          break;
        }
      } else {
        // A record with an invoice has already been applied, so it is unlocked as the scan passes
        // it.
        UnlockQuietly();
      }
      ReadBillNext(at_end);
    }
    // The record that ended the scan, of another matter or type, is unlocked unless the scan
    // reached the end of the file.
    if (found && !at_end) UnlockQuietly();
  }
}

void MatterBilling::LoadOpenBillings(bool& HasOpenBilling, int64_t& RetainerSum, int64_t& FinanceChargeCredit) {
  // Only the table is cleared; the three out-values are added to, so the caller must start them at
  // zero.
  state_.OpenBillings.clear();
  bool at_end = false;
  bool found = ReadBillFrom(Left(run_.MatterCode + "B", 21), at_end);
  while (found && !at_end && OfMatter(Record(), run_.MatterCode) && TypeOf(Record()) == 'B') {
    RetainerSum += BillAmount(kRetainerAmount);
    const char phb = PhbOf(Record());
    // A blank or 'H' paid mark loads the billing into the table, but only a blank mark, like 'P'
    // below, adds its finance charge to the credit.
    if (phb == ' ' || phb == 'H') {
      if (phb == ' ') FinanceChargeCredit += BillAmount(kFinanceChargeAmount);
      // LoadOpenBilling switches keys and reads other records, so the scan position is bookmarked
      // and restored, and the fields are unpacked again.
      Bill().SetBookmark();
      const size_t before = state_.OpenBillings.size();
      const int64_t invoice = Integer(InvoiceOf(Record()));
      LoadOpenBilling();
      // LoadOpenBilling may add nothing. An entry it adds is inserted by date, so it is found
      // again by its invoice, and it counts only while its status is open.
      if (!HasOpenBilling && state_.OpenBillings.size() > before) {
        // The entry just added, wherever its date put it.
        HasOpenBilling = std::any_of(state_.OpenBillings.begin(), state_.OpenBillings.end(), [&](const OpenBilling& e) {
          return e.invoice == invoice && e.status == OpenBilling::kOpen;
        });
      }
      Bill().GotoBookmark();
      Bill().UnpackFields();
    } else {
      if (phb == 'P') FinanceChargeCredit += BillAmount(kFinanceChargeAmount);
      UnlockQuietly();
    }
    ReadBillNext(at_end);
  }
  if (found && !at_end) {
    const std::string& r = Record();
    // The record that ended the scan stays locked when it is the credit that FindOldestUnapplied
    // holds; any other record is unlocked.
    const bool held_credit = OfMatter(r, run_.MatterCode) && Trim(InvoiceOf(r)).empty() && TypeOf(r) != 'R' &&
                             state_.credit.position != 0 && CurrentPosition() == state_.credit.position;
    if (!held_credit) UnlockQuietly();
  }
}

void MatterBilling::LoadOpenBilling() {
  const std::string invoice = InvoiceOf(Record());
  // Key 3 reads by invoice. Every path restores key 1, including a throw, which is rethrown.
  SetKeyNumber(kBillFile, 3);
  try {
    bool at_end = false;
    bool found = ReadBillFrom(invoice + "A", at_end);
    if (found && !at_end && InvoiceOf(Record()) == invoice) {
      OpenBilling entry;
      // An entry is built only when the first record read belongs to this invoice; otherwise the
      // table is left unchanged.
      entry.date = Integer(DateOf(Record()));
      // A full hold, or "F" in the two characters from offset 33 of the first record, excludes the
      // billing; it still goes into the table.
      entry.status = run_.holds.FullHold || Trim(Chars(Record(), 33, 2)) == "F" ? OpenBilling::kExcluded
                                                                                : OpenBilling::kOpen;
      entry.invoice = Integer(invoice);
      while (found && !at_end && InvoiceOf(Record()) == invoice) {
        const char type = TypeOf(Record());
        for (int c = 0; c < kAmountCategories; ++c) {
          // The retainer category of 'R' records is left out of the sums.
          if (c == kRetainerAmount && type == 'R') continue;
          entry.amounts[static_cast<size_t>(c)] += BillAmount(c);
        }
        // Records other than the billing's own 'B' record are unlocked as the scan passes them.
        if (type != 'B') UnlockQuietly();
        ReadBillNext(at_end);
      }
      if (!at_end) UnlockQuietly();
      bool positive = false;
      int64_t sum = 0;
      for (int64_t v : entry.amounts) {
        positive = positive || v > 0;
        sum += v;
      }
      // The checks below override even an excluded status. For example, amounts {0,-50} give
      // nothing positive, {100,-100} give settled, and {300,50,-100} give a balance of 250.
      if (!positive) {
        entry.status = OpenBilling::kNothingPositive;
      } else if (sum == 0) {
        entry.status = OpenBilling::kSettled;
      } else {
        entry.balance = sum;
      }
      // Inserted before the first later date, so the table stays in date order and billings with
      // equal dates keep their load order.
      auto place = std::find_if(state_.OpenBillings.begin(), state_.OpenBillings.end(),
                                [&](const OpenBilling& e) { return e.date > entry.date; });
      state_.OpenBillings.insert(place, entry);
    }
  } catch (...) {
    SetKeyNumber(kBillFile, 1);
    throw;
  }
  SetKeyNumber(kBillFile, 1);
}

bool MatterBilling::AnyOpenBilling() const {
  return std::any_of(state_.OpenBillings.begin(), state_.OpenBillings.end(),
                     [](const OpenBilling& e) { return e.status == OpenBilling::kOpen; });
}

bool MatterBilling::FindTargetBilling(int64_t& Available, CategoryAmounts& TargetVector, int& Index,
                                      std::string& Invoice) {
  Available = 0;
  if (Index < 0) Index = 0;
  const std::vector<OpenBilling>& table = state_.OpenBillings;
  int last = static_cast<int>(table.size()) - 1;
  // When matching by amount, the first entry whose balance equals the credit and which has no
  // negative category narrows the search to that entry alone. If no entry matches, the search runs
  // from Index to the end.
  if (match_amt_) {
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
      const OpenBilling& e = table[static_cast<size_t>(i)];
      if (e.balance == state_.credit.amount &&
          std::none_of(e.amounts.begin(), e.amounts.end(), [](int64_t v) { return v < 0; })) {
        Index = last = i;
        break;
      }
    }
  }
  for (int i = Index; i <= last; ++i) {
    const OpenBilling& e = table[static_cast<size_t>(i)];
    if (e.status != OpenBilling::kOpen) continue;
    Invoice = NumberText(static_cast<int32_t>(e.invoice));
    TargetVector = e.amounts;
    const int64_t retainer = e.amounts[kRetainerAmount];
    // A negative retainer is added back; for example, a balance of 250 with a retainer of -100
    // makes 350 available.
    Available = retainer < 0 ? e.balance - retainer : e.balance;
    Index = i;
    break;
  }
  // The result is whether Invoice holds text afterwards, and this method sets Invoice only when it
  // finds an open entry.
  return !Trim(Invoice).empty();
}

bool MatterBilling::AllocateCredit(int64_t& Credit, int64_t& Available, const CategoryAmounts& TargetVector,
                                   CategoryAmounts& Allocation, bool retainer_mode) const {
  Allocation.fill(0);
  // Categories are filled in application_order_, each taking the least of its open amount, the
  // credit left and the amount available. With credit 300, available 350 and fees 200 then costs
  // 150, fees get -200 and costs get -100, leaving a credit of 0.
  for (int c : application_order_) {
    if (Credit <= 0) break;
    if (retainer_mode && !state_.RetainerTypeFlags[static_cast<size_t>(c)]) continue;
    const int64_t open = TargetVector[static_cast<size_t>(c)];
    // Nothing goes to a billing with nothing available: a credit is never
    // increased by applying it.
    if (open <= 0 || Available <= 0) continue;
    const int64_t a = -std::min({open, Credit, Available});
    Allocation[static_cast<size_t>(c)] = a;
    Available += a;
    Credit += a;
  }
  return std::any_of(Allocation.begin(), Allocation.end(), [](int64_t v) { return v != 0; });
}

bool MatterBilling::DistributeCredit(std::vector<CategoryAmounts>& Allocations, std::vector<bool>& considered,
                                     int64_t Credit) const {
  const std::vector<OpenBilling>& table = state_.OpenBillings;
  Allocations.assign(table.size(), CategoryAmounts{});
  considered.assign(table.size(), false);
  // Allocation goes category by category, and within each category through the billings in date
  // order, so a category is cleared on earlier billings before the next category is touched.
  for (int c : application_order_) {
    if (Credit <= 0) break;
    for (size_t i = 0; i < table.size() && Credit > 0; ++i) {
      const OpenBilling& e = table[i];
      const int64_t open = e.amounts[static_cast<size_t>(c)];
      if (open <= 0) continue;
      const int64_t retainer = e.amounts[kRetainerAmount];
      int64_t avail = retainer < 0 ? e.balance - retainer : e.balance;
      // On later categories, what a billing has already received (negative values) reduces what it
      // still has available.
      if (considered[i]) {
        for (int64_t v : Allocations[i]) avail += v;
      } else {
        considered[i] = true;
      }
      if (avail <= 0) continue;
      const int64_t a = -std::min({open, avail, Credit});
      Allocations[i][static_cast<size_t>(c)] = a;
      Credit += a;
    }
  }
  // The result reports billings that were considered, not allocations, so the caller skips rows
  // that are all zero.
  return std::find(considered.begin(), considered.end(), true) != considered.end();
}

void MatterBilling::ApplyUnapplied(std::string& Invoice, const std::string& Sequence) {
  try {
    UnappliedCredit& credit = state_.credit;
    // The credit record must be read first: its type chooses the path, and its position is
    // rewritten or deleted at the end.
    ReadBillAt(credit.position);
    const char type = CurrentBillType();
    int64_t Remaining = credit.amount;
    int Index = -1;
    int64_t Available = 0;
    CategoryAmounts target{};
    // Only a 'P' credit with cat_x_inv_ is spread over several billings; everything else goes to
    // one billing.
    const bool to_one = !(cat_x_inv_ && type == 'P');
    if (to_one && FindTargetBilling(Available, target, Index, Invoice)) {
      CategoryAmounts allocation{};
      // When nothing can be allocated, the method returns without writing anything.
      if (!AllocateCredit(Remaining, Available, target, allocation, false)) return;
      if (CreditGlGatePasses()) WriteCreditGL(type, Invoice, Sequence, allocation, credit.amount - Remaining);
      if (Remaining != 0) UpdateUnappliedAmount(Remaining);
      WriteApplication(allocation, Invoice, Sequence);
      ReportApplication(type, allocation, Invoice);
      MarkBilling(allocation, Invoice);
      if (Remaining == 0) {
        // The writes above moved the current record, so the credit is read again before it is
        // deleted.
        ReadBillAt(credit.position);
        DeleteRecord(kBillFile);
        credit.position = 0;
      }
      return;
    }
    // A credit meant for one billing that found no target also reaches this path, but only with
    // cat_x_inv_.
    if (!cat_x_inv_ || !AnyOpenBilling()) return;
    std::vector<CategoryAmounts> rows;
    std::vector<bool> considered;
    if (!DistributeCredit(rows, considered, Remaining)) return;
    for (size_t i = 0; i < rows.size(); ++i) {
      const CategoryAmounts& row = rows[i];
      if (!considered[i] || std::all_of(row.begin(), row.end(), [](int64_t v) { return v == 0; })) continue;
      Invoice = NumberText(static_cast<int32_t>(state_.OpenBillings[i].invoice));
      int64_t s = 0;
      for (int64_t v : row) s += v;
      s = -s;
      // s is the positive amount applied. For example, credit 500 with rows of -300 and -150
      // leaves a remainder of 50, which is rewritten onto the credit.
      Remaining -= s;
      if (CreditGlGatePasses()) WriteCreditGL(type, Invoice, Sequence, row, s);
      WriteApplication(row, Invoice, Sequence);
      ReportApplication(type, row, Invoice);
      MarkBilling(row, Invoice);
    }
    // Invoice is set only when some row was applied; only then is the credit rewritten or deleted.
    if (!Trim(Invoice).empty()) {
      ReadBillAt(credit.position);
      if (Remaining != 0) {
        UpdateUnappliedAmount(Remaining);
      } else {
        DeleteRecord(kBillFile);
        credit.position = 0;
      }
    }
  } catch (const std::exception& e) {
    const auto* abort = dynamic_cast<const Abort*>(&e);
    // Any std::exception is rethrown as an Abort with this context added, keeping the status when
    // the exception was already an Abort.
    throw Abort(std::string(e.what()) + "\r\rAttempting to apply a payment or adjustment.", abort ? abort->status() : 0);
  }
}

void MatterBilling::MarkBilling(const CategoryAmounts& Allocation, const std::string& Invoice) {
  const int64_t number = Integer(Invoice);
  for (OpenBilling& e : state_.OpenBillings) {
    if (e.invoice != number) continue;
    // Allocations are negative, so adding them lowers the open amounts. Only the first entry with
    // this invoice is changed.
    for (size_t c = 0; c < e.amounts.size(); ++c) e.amounts[c] += Allocation[c];
    if (std::all_of(e.amounts.begin(), e.amounts.end(), [](int64_t v) { return v == 0; })) {
      e.status = OpenBilling::kSettled;
      Bill().SetBookmark();
      SetBillingPaid(Invoice);
      Bill().GotoBookmark();
      Bill().UnpackFields();
    }
    return;
  }
}

void MatterBilling::SetBillingPaid(const std::string& Invoice) {
  SetKeyNumber(kBillFile, 3);
  try {
    bool at_end = false;
    // The key is the normalized invoice number followed by 'B', matched exactly and waiting for a
    // lock.
    std::string key = NumberText(static_cast<int32_t>(Integer(Invoice)));
    key.push_back('B');
    if (ReadByKeyWaiting(kBillFile, key, Bill().Buffer(), at_end, kSearchEqual)) {
      Bill().UnpackFields();
      TFieldInfo* phb = Bill().FieldByIndex(kPhb);
      // A blank mark becomes "P", and any other mark, such as 'H', becomes "B".
      const std::string paid = Trim(phb->RawValue()).empty() ? "P" : "B";
      phb->SetRawValue(paid);
      RewriteBill(true);
    }
  } catch (...) {
    SetKeyNumber(kBillFile, 1);
    throw;
  }
  SetKeyNumber(kBillFile, 1);
}

void MatterBilling::SplitCredit(int64_t& Remaining, int64_t& AppliedToFinanceCharge, int64_t& AppliedToRetainer,
                                int64_t FinanceCharge, int64_t RetainerToBill) {
  if (FinanceCharge > 0) {
    // The finance charge is paid first and the retainer from what is left; Remaining 100,
    // FinanceCharge 30 and RetainerToBill 200 give 30, 70 and 0. An out-value is assigned only
    // when its amount is positive, so otherwise it keeps the caller's value.
    AppliedToFinanceCharge = std::min(Remaining, FinanceCharge);
    Remaining -= AppliedToFinanceCharge;
  }
  if (Remaining != 0 && RetainerToBill > 0) {
    AppliedToRetainer = std::min(Remaining, RetainerToBill);
    Remaining -= AppliedToRetainer;
  }
}

bool MatterBilling::CreditGlGatePasses() const {
  // Ledger entries are written only when the ledger interface is on and the case's second status
  // is not "D".
  return run_.run().GLInterfaceOn && CaseText(case_field::kStatus2) != "D";
}

}  // namespace cv
