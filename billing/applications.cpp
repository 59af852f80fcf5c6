// Credit application records: each movement of money onto a billing (a
// payment or adjustment applied, a retainer transfer) gives an application
// record in the bill file, its general-ledger records and two report lines.
#include <cstdio>

#include "bill_file.h"
#include "bill_matter.h"
#include "fixed_text.h"
#include "money.h"
#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Trim;
using namespace bill_file;

// Raw value of bill-file field `index` as the structure holds it; Bill() raises cv::Abort when the
// bill file is not open.
std::string Raw(int index) { return Bill().FieldByIndex(index)->RawValue(); }

// A date field gives its short display form; any other field falls back to its raw value.
std::string ShortDateText(int index) {
  auto* date = dynamic_cast<TDateFieldInfo*>(Bill().FieldByIndex(index));
  return date ? date->ShortDisplayText() : Raw(index);
}

bool Blank(const std::string& text) { return Trim(text).empty(); }

}  // namespace

// Fills the six amount fields from Allocation, sets the invoice and zeroes the four-byte field at
// kAuto, then inserts the packed buffer as a new bill record and adds the amounts to the run
// totals. Fields not set here keep what the structure held, so without a sequence the new record
// takes the matter, type, dates and sequence of the bill record in hand.
void MatterBilling::WriteApplication(const CategoryAmounts& Allocation, const std::string& Invoice,
                                     const std::string& Sequence) {
  TCVFileStructure& bill = Bill();
  for (int c = 0; c < kAmountCategories; ++c) SetAmount(kFirstAmount + c, Allocation[static_cast<size_t>(c)]);
  bill.FieldByIndex(kInvoice)->SetRawValue(Invoice);
  bill.FieldByIndex(kAuto)->SetRawValue(std::string(4, '\0'));
  // A nonblank sequence marks a retainer transfer: the matter comes from the first 7 and next 7
  // characters of MatterCode, the type is R, both dates are the run's bill date, and phb and group
  // code are blanked.
  if (!Blank(Sequence)) {
    bill.FieldByIndex(kClientCode)->SetRawValue(run_.MatterCode.substr(0, 7));
    bill.FieldByIndex(kCaseSuffix)->SetRawValue(run_.MatterCode.substr(7, 7));
    bill.FieldByIndex(kTrType)->SetRawValue("R");
    bill.FieldByIndex(kTrDate)->SetRawValue(run_.run().BillDate);
    bill.FieldByIndex(kCutDate)->SetRawValue(run_.run().BillDate);
    bill.FieldByIndex(kPhb)->SetRawValue(" ");
    bill.FieldByIndex(kGroupCode)->SetRawValue("  ");
    bill.FieldByIndex(kSequence)->SetRawValue(Sequence);
  }
  // Packing must come before the insert, which takes the buffer rather than the field values.
  bill.PackFields();
  InsertRawRecord(kBillFile, bill.Buffer());
  AddToRunTotals(Allocation);
}

// Picks the totals row from the type of the bill record in hand: P is row 1, A row 2, R row 3, any
// other row 0. Only row 2 adds the amounts as given; the others subtract them, so a payment
// applying 50.00 of fee lowers row 1's fee by 50.00. Row 3 skips the retainer category.
void MatterBilling::AddToRunTotals(const CategoryAmounts& Allocation) {
  const char type = CurrentBillType();
  const int row = type == 'P' ? 1 : (type == 'A' ? 2 : (type == 'R' ? 3 : 0));
  const int64_t sign = row == 2 ? 1 : -1;
  for (int c = 0; c < kAmountCategories; ++c) {
    if (c == kRetainerAmount && row == 3) continue;
    run_.totals.amounts[row][c] += Money::FromHundredths(Allocation[static_cast<size_t>(c)] * sign);
  }
}

// Writes up to two general-ledger records. The first, for any type but R, carries Amount in the
// retainer category with no invoice; the second carries the whole Allocation against Invoice. Each
// is written only when PostsToGl allows it for that type and invoice.
void MatterBilling::WriteCreditGL(char Type, const std::string& Invoice, const std::string& Sequence,
                                  const CategoryAmounts& Allocation, int64_t Amount) {
  const bool transfer = !Blank(Sequence);
  // A transfer takes type R and the bill date for both dates; otherwise type, transaction date and
  // cut date come from the bill record in hand.
  auto common = [&](bool as_transfer) {
    GlInterfaceRecord gl;
    gl.Client = run_.MatterCode.substr(0, 7);
    gl.Case = run_.MatterCode.substr(7, 7);
    gl.Type = as_transfer ? "R" : std::string(1, CurrentBillType());
    gl.Date = as_transfer ? run_.run().BillDate : Raw(kTrDate);
    gl.EntryDate = as_transfer ? run_.run().BillDate : Raw(kCutDate);
    return gl;
  };
  if (Type != 'R' && ledger_.PostsToGl(Type, ' ', std::string(8, ' '))) {
    GlInterfaceRecord gl = common(false);
    gl.Amounts[kRetainerAmount] = Money::FromHundredths(Amount);
    gl.Sequence = Raw(kSequence);
    InsertGlRecord(gl);
  }
  if (ledger_.PostsToGl(Type, ' ', Invoice)) {
    GlInterfaceRecord gl = common(transfer);
    for (size_t c = 0; c < Allocation.size(); ++c) gl.Amounts[c] = Money::FromHundredths(Allocation[c]);
    gl.Invoice = Invoice;
    // A transfer keeps the sequence it was given; otherwise the sequence is that of the bill
    // record in hand.
    gl.Sequence = transfer ? Sequence : Raw(kSequence);
    InsertGlRecord(gl);
  }
}

// Counts one more report entry and queues its block: a heading with the entry prefix, the label
// (ADJ, PMT, otherwise RET TR), the matter, both dates and the invoice, then the matter's lines
// and an amounts line. Adjustments show as given and the rest negated, as in AddToRunTotals; a
// transfer leaves the retainer category out of both the line and its total.
void MatterBilling::ReportApplication(char Type, const CategoryAmounts& Allocation, const std::string& Invoice) {
  RunTotals& totals = run_.totals;
  totals.BillCount += 1;
  const char* label = Type == 'A' ? "ADJ" : (Type == 'P' ? "PMT" : "RET TR");
  const int64_t sign = Type == 'A' ? 1 : -1;
  char line[256];
  std::snprintf(line, sizeof line, "%-6s%-11s%-16s%-8s %-20s%8s", LinePrefix(totals.BillCount).c_str(), label,
                MatterText().c_str(), ShortDateText(kTrDate).c_str(), ShortDateText(kCutDate).c_str(),
                Invoice.c_str());
  std::vector<std::string> block{line};
  for (std::string& matter_line : MatterLines(run_.MatterCode, narratives_)) block.push_back(std::move(matter_line));
  CategoryAmounts shown{};
  int64_t total = 0;
  for (int c = 0; c < kAmountCategories; ++c) {
    if (c == kRetainerAmount && Type == 'R') continue;
    shown[static_cast<size_t>(c)] = Allocation[static_cast<size_t>(c)] * sign;
    total += shown[static_cast<size_t>(c)];
  }
  block.push_back(AmountsLine(shown, total));
  QueueReportBlock(std::move(block));
}

}  // namespace cv
