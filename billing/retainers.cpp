// Retainers: the funds a client paid in advance moved onto the matter's
// billings, the retainer reserve, the retainer billed up to the matter's
// minimum, and unapplied payments turned into a retainer billing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "bill_file.h"
#include "bill_matter.h"
#include "fixed_text.h"
#include "invoice_numbers.h"
#include "money.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/dates.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Left;
using fixed_text::Trim;
using namespace bill_file;

// The reserve switch: byte 21 of the case description record "99".
constexpr size_t kReserveSwitchAt = 21;

// Converts the file date to a day count, adds `days` and converts back, so a negative count moves
// the date back.
std::string AddDays(const std::string& file_date, int days) {
  return DateToFileDate(true, FileDateToDate(file_date, true) + days);
}

}  // namespace

// Turns the code's place in the 31-character table, counted from 1, into a five-bit mask: 16 fees,
// 8 direct costs, 4 indirect costs, 2 finance charges and 1 sales tax. For example, 'E' is 5, so
// indirect costs and sales tax; '%' is 31, so all five. A code not in the table gives no flags.
std::array<bool, kAmountCategories> MatterBilling::RetainerTypeFlagsFor(char RTCode) {
  static constexpr char kCodes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%";
  // Keeps '\0' from matching the table's terminator, so it is handled like any code not in the
  // table.
  const char* at = RTCode == '\0' ? nullptr : std::strchr(kCodes, RTCode);
  const int n = at ? static_cast<int>(at - kCodes) + 1 : 0;
  std::array<bool, kAmountCategories> flags{};
  flags[kFeeAmount] = (n & 16) != 0;
  flags[kDirectCostAmount] = (n & 8) != 0;
  flags[kIndirectCostAmount] = (n & 4) != 0;
  flags[kFinanceChargeAmount] = (n & 2) != 0;
  flags[kSalesTaxAmount] = (n & 1) != 0;
  return flags;
}

// Adds to the values the caller passes in rather than starting them at zero. A record with an
// invoice counts as follows: 'A' as outstanding, 'R' with a blank PHB as available, and 'P' is
// taken from available (blank PHB only) and added to outstanding. Without an invoice only 'R'
// counts, as available.
void MatterBilling::RetainerBalances(int64_t& RetainerAvailable, int64_t& RetainerOutstanding, int64_t RetainerSum) {
  bool at_end = false;
  bool found = ReadBillFrom(run_.MatterCode, at_end);
  // The scan stops at the first record of another matter, which is then still locked and is
  // released after the loop.
  while (found && !at_end && OfMatter(Record(), run_.MatterCode)) {
    const std::string& r = Record();
    const char type = TypeOf(r);
    const char phb = PhbOf(r);
    const int64_t ret = BillAmount(kRetainerAmount);
    if (!InvoiceBlank(r)) {
      if (type == 'A') {
        RetainerOutstanding += ret;
      } else if (type == 'R' && phb == ' ') {
        RetainerAvailable += ret;
      } else if (type == 'P') {
        if (phb == ' ') RetainerAvailable -= ret;
        RetainerOutstanding += ret;
      }
    } else if (type == 'R') {
      RetainerAvailable += ret;
    } else if (state_.credit.position != 0) {
      TDynCharArr buffer = r;
      if (GetPosition(kBillFile, buffer) == state_.credit.position) {
        // The credit in hand stays locked.
        ReadBillNext(at_end);
        continue;
      }
    }
    // Billings with a blank or 'H' PHB stay locked; every other record read is released here.
    if (!(type == 'B' && (phb == ' ' || phb == 'H'))) UnlockQuietly();
    ReadBillNext(at_end);
  }
  if (found && !at_end) UnlockQuietly();
  // The corrections are made whether or not the file holds a record at or
  // after the matter.
  RetainerAvailable = RetainerAvailable - CaseScaled(case_field::kCtdRetPmts) + CaseScaled(case_field::kCtdRetTrans);
  RetainerOutstanding += RetainerSum;

  try {
    if (!IsFileOpen(kCaseDescFile)) OpenStandardFile(kCaseDescFile);
    TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseDescFile)), '\0');
    bool end = false;
    if (ReadByKey(kCaseDescFile, run_.MatterCode + "99", record, end, kSearchEqual)) {
      UnlockRecord(kCaseDescFile);
      // The switch position is 1-based, hence index 20. A shorter record, or any value but 'Y',
      // means no reserve.
      if (record.size() >= kReserveSwitchAt && record[kReserveSwitchAt - 1] == 'Y') {
        // The minimum is held back from what may be applied. Available 50000 with a scaled minimum
        // of 300 (30000) leaves 20000; available 25000 leaves 0, never a negative amount.
        const int64_t min = CaseScaled(case_field::kRetainerMin) * 100;
        RetainerAvailable = RetainerAvailable > min ? RetainerAvailable - min : 0;
        state_.ReserveOn = true;
      }
    }
  } catch (const std::exception&) {
    // A failure here is shown and not raised, and the balances keep the values they had before the
    // reserve.
    platform::ShowError("Unable to obtain the retainer reserve switch.");
  }
}

// Applies the retainer to the open billings in turn, one application per billing. It stops when
// the available amount is no longer positive, the list is used up, no target billing is found or
// the allocation refuses.
void MatterBilling::ApplyRetainerFunds(std::string& Invoice, int64_t& RetainerAvailable) {
  // A transfer turns exact-amount matching off for the rest of the run.
  match_amt_ = false;
  int Index = 0;
  while (RetainerAvailable > 0 && Index < static_cast<int>(state_.OpenBillings.size())) {
    int64_t Available = 0;
    CategoryAmounts target{};
    if (!FindTargetBilling(Available, target, Index, Invoice)) break;
    CategoryAmounts v{};
    if (!AllocateCredit(RetainerAvailable, Available, target, v, true)) break;
    // The retainer column of an application carries the total of the five categories it covers.
    v[kRetainerAmount] = v[kFeeAmount] + v[kDirectCostAmount] + v[kIndirectCostAmount] + v[kFinanceChargeAmount] +
                         v[kSalesTaxAmount];
    std::string Sequence;
    NextSequenceNumber(Sequence);
    if (!state_.terms.TransferNarrative.empty()) WriteTransferNarrative(Sequence);
    if (CreditGlGatePasses()) WriteCreditGL('R', Invoice, Sequence, v, 0);
    WriteApplication(v, Invoice, Sequence);
    ReportApplication('R', v, Invoice);
    MarkBilling(v, Invoice);
    Index += 1;
  }
}

// Builds a 91-byte description record: four zero bytes, the sequence in eight characters, "0", and
// the narrative padded or cut to 78 characters.
void MatterBilling::WriteTransferNarrative(const std::string& Sequence) {
  std::string record(4, '\0');
  record += Left(Sequence, 8).substr(0, 8);
  record += "0";
  char description[96];
  std::snprintf(description, sizeof description, "%-78s", state_.terms.TransferNarrative.c_str());
  record += std::string(description).substr(0, 78);
  InsertRawRecord(kTrDescFile, record);
}

// For example, a scaled minimum of 500 gives 50000; with 20000 available and 10000 outstanding,
// 20000 is billed. When the two already cover the minimum the result is 0.
int64_t MatterBilling::RetainerToBill(int64_t RetainerAvailable, int64_t RetainerOutstanding) const {
  const int64_t min = CaseScaled(case_field::kRetainerMin) * 100;
  return std::max<int64_t>(min - RetainerAvailable - RetainerOutstanding, 0);
}

// The key "P010101" starts at the matter's first payment, and the loop ends at the first record
// that is not a payment of that matter.
void MatterBilling::UnappliedPaymentTotal(int64_t& Total) {
  Total = 0;
  bool at_end = false;
  bool found = ReadBillFrom(run_.MatterCode + "P010101", at_end);
  while (found && !at_end && OfMatter(Record(), run_.MatterCode) && TypeOf(Record()) == 'P') {
    const int64_t ret = BillAmount(kRetainerAmount);
    // Only payments with no invoice count, negated: a stored -15000 adds 15000.
    if (InvoiceBlank(Record()) && ret != 0) Total += -ret;
    ReadBillNext(at_end);
  }
}

// Returns false when no invoice number can be drawn or when the report or GL step fails. In that
// second case the billing record has already been inserted.
bool MatterBilling::WriteRetainerBilling(std::string& Invoice3, int64_t Total) {
  std::string Sequence;
  NextSequenceNumber(Sequence);
  bool first = true;
  if (!DrawInvoiceNumber(Invoice3, first)) return false;

  // The day before the bill date, or the one before that, on which the
  // matter has no billing yet.
  std::string date = AddDays(run_.run().BillDate, -1);
  // Tries the bill date minus 1, 2 and 3 days and takes the first with no 'B' record for the
  // matter. When all three are taken, the date minus 4 days is used without a check.
  for (int tried = 0;; ++tried) {
    if (tried == 3) {
      date = AddDays(run_.run().BillDate, -4);
      break;
    }
    // The buffer is at least 86 bytes, or the current record's size when that is larger.
    TDynCharArr found(Record().size() < 86 ? 86 : Record().size(), '\0');
    bool at_end = false;
    if (!ReadByKeyWaiting(kBillFile, run_.MatterCode + "B" + date, found, at_end, kSearchEqual)) break;
    UnlockQuietly();
    date = AddDays(date, -1);
  }

  CategoryAmounts& amounts = state_.BillAmounts;
  amounts = CategoryAmounts{};
  amounts[kRetainerAmount] = Total;
  // Filled as a billing, without the sales-tax rounding (it has none).
  std::string packed;
  FillBillingRecord(Invoice3, Sequence, date, packed);
  // Only the retainer column is non-zero, so row 0 of the run totals gains Total, converted from
  // hundredths.
  for (int c = 0; c < kAmountCategories; ++c)
    run_.totals.amounts[0][c] += Money::FromHundredths(amounts[static_cast<size_t>(c)]);
  InsertRawRecord(kBillFile, packed);

  // The stage in the error message tells where the failure happened: 0 building the billing lines,
  // 3 the amounts line or queueing the block, 5 the GL gate or building the GL record, and 6
  // inserting that record.
  int stage = 0;
  try {
    std::vector<std::string> block = BillingLines(Invoice3, FileDateToShortDisplay(date, true), "");
    stage = 3;
    block.push_back(AmountsLine(amounts));
    QueueReportBlock(std::move(block));
    stage = 5;
    if (GlGatePasses(Invoice3)) {
      const GlInterfaceRecord gl = BillingGlRecord(amounts, Invoice3, Sequence, date);
      stage = 6;
      InsertGlRecord(gl);
    }
  } catch (const std::exception&) {
    platform::ShowError("Unable to write the retainer billing transaction: Error code is " + std::to_string(stage));
    return false;
  }
  return true;
}

// Selects payments by the same test as UnappliedPaymentTotal and stamps each with Invoice3.
void MatterBilling::AssignPaymentsToRetainer(const std::string& Invoice3) {
  const CategoryAmounts zero{};
  bool at_end = false;
  bool found = ReadBillFrom(run_.MatterCode + "P010101", at_end);
  while (found && !at_end && OfMatter(Record(), run_.MatterCode) && TypeOf(Record()) == 'P') {
    const int64_t ret = BillAmount(kRetainerAmount);
    if (InvoiceBlank(Record()) && ret != 0) {
      const int64_t amount = -ret;
      std::string text = Record().substr(4);
      // The invoice field sits at offset 70 of the record; the update text starts after the first
      // four bytes, hence 70 - 4.
      text.replace(70 - 4, 8, Invoice3);
      if (!UpdateRecord(kBillFile, text, Bill().Buffer())) throw Abort("A record lock was encountered.");
      // The held buffer gets the same change and is unpacked again, so the calls that follow see
      // the new invoice.
      Bill().Buffer().replace(70, 8, Invoice3);
      Bill().UnpackFields();
      AddToRunTotals(zero);
      ReportApplication('P', zero, Invoice3);
      // The payment is reported with zero category amounts; only the GL credit carries its amount,
      // as a positive value.
      if (CreditGlGatePasses()) WriteCreditGL('P', Invoice3, "", zero, amount);
    }
    ReadBillNext(at_end);
  }
}

}  // namespace cv
