// Billing transactions of the bill file: the billing record a matter's
// pass writes, the refusal of a second billing on the same bill date, the
// billing's report lines and its general-ledger record, and the finance
// charge and retainer added to the billing afterwards.
#include <cstdio>
#include <exception>

#include "bill_file.h"
#include "bill_matter.h"
#include "fixed_text.h"
#include "invoice_numbers.h"
#include "ledger_files.h"
#include "money.h"
#include "platform/message_service.h"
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

// Length of the duplicate-billing key that WriteBilling builds: 7 client characters, 7 case
// characters, the type "B" and 6 bill-date characters.
constexpr int kBillKeyLength = 21;

// Formats hundredths as a 13-character amount with its sign trailing, which is the width of each
// column of AmountsLine.
std::string Amount13(int64_t hundredths) { return Money::FromHundredths(hundredths).TrailingSignText(13); }

// The amount a printed amount text stands for: its digits in order as
// hundredths, negative when it shows a minus.
int64_t PrintedAmount(const std::string& text) {
  int64_t value = 0;
  // Every non-digit is skipped, including the decimal point, so "12.34-" gives -1234 hundredths.
  for (char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  }
  return text.find('-') != std::string::npos ? -value : value;
}

}  // namespace

void MatterBilling::FillBillingRecord(const std::string& Invoice, const std::string& Sequence,
                                      const std::string& date, std::string& packed) {
  TCVFileStructure& bill = Bill();
  const std::string& matter = run_.MatterCode;
  // The first four characters of the record, the auto field, are written as zero bytes.
  bill.FieldByIndex(kAuto)->SetRawValue(std::string(4, '\0'));
  // The first 7 characters of the matter code are the client code and the next 7 are the case
  // suffix, the same split MatterText and BillingGlRecord use.
  bill.FieldByIndex(kClientCode)->SetRawValue(matter.substr(0, 7));
  bill.FieldByIndex(kCaseSuffix)->SetRawValue(matter.substr(7, 7));
  bill.FieldByIndex(kTrType)->SetRawValue("B");
  bill.FieldByIndex(kTrDate)->SetRawValue(date);
  bill.FieldByIndex(kCutDate)->SetRawValue(run_.params().EndTranDate);
  bill.FieldByIndex(kPhb)->SetRawValue(" ");
  bill.FieldByIndex(kGroupCode)->SetRawValue("  ");
  const CategoryAmounts& amounts = state_.BillAmounts;
  // Each category gets one amount field, in category order starting at kFirstAmount.
  for (int c = 0; c < kAmountCategories; ++c) SetAmount(kFirstAmount + c, amounts[static_cast<size_t>(c)]);
  bill.FieldByIndex(kInvoice)->SetRawValue(Invoice);
  bill.FieldByIndex(kSequence)->SetRawValue(Sequence);
  // Packing copies the fields into the structure's buffer, which is then handed back in `packed`
  // for the duplicate check and the insert.
  bill.PackFields();
  packed = bill.Buffer();
}

void MatterBilling::SetBillingValues(const std::string& Invoice, const std::string& Sequence,
                                     std::string& packed) {
  CategoryAmounts& amounts = state_.BillAmounts;
  // The sales tax is rounded in state_ itself before the record is filled, so the written record,
  // run_.BilledAmounts and the report line all carry the rounded tax.
  amounts[kSalesTaxAmount] = RoundSalesTax(amounts[kSalesTaxAmount]);
  FillBillingRecord(Invoice, Sequence, run_.run().BillDate, packed);
}

bool MatterBilling::WriteBilling(const std::string& Invoice, const std::string& LastTrDate) {
  std::string Sequence;
  // The sequence number is drawn before the duplicate check, so a refused billing also draws one.
  NextSequenceNumber(Sequence);
  // The invoice and sequence are recorded even when the billing is refused; CombineBilling reads
  // them to find this billing again.
  run_.CurrentInvoice = Invoice;
  run_.CurrentSequence = Sequence;
  std::string packed;
  SetBillingValues(Invoice, Sequence, packed);
  // CombineBilling later adds its finance charge and retainer to these amounts when it builds the
  // GL record.
  run_.BilledAmounts = state_.BillAmounts;

  // One billing per matter and bill date.
  const std::string key = (Left(Chars(packed, 5, 7), 7) + fixed_text::Right(Trim(Chars(packed, 12, 7)), 7) + "B" +
                           Left(run_.run().BillDate, 6))
                              .substr(0, kBillKeyLength);
  // The key is taken from the packed record: 1-based positions 5-11 hold the client code and 12-18
  // the case suffix, followed by "B" and the first six characters of the bill date, cut to
  // kBillKeyLength.
  TDynCharArr found(packed.size(), '\0');
  bool at_end = false;
  // An equal key means this matter already has a billing on this bill date. The refusal is logged
  // in DateSkipList, the existing invoice is kept in duplicate_invoice_, the record read is
  // unlocked, and false tells the caller nothing was written.
  if (ReadByKeyWaiting(kBillFile, key, found, at_end, kSearchEqual)) {
    // The skip entry is the 14-character matter code, the end transaction date and LastTrDate. A
    // list run also appends the list position in four columns and the bill date.
    std::string entry = key.substr(0, 14) + run_.params().EndTranDate + LastTrDate;
    if (run_.params().ListRun) {
      char position[16];
      std::snprintf(position, sizeof position, "%4d", run_.ListPosition);
      entry += position + key.substr(15, 6);
    }
    run_.run().DateSkipList.push_back(entry);
    duplicate_invoice_ = Chars(found, kInvoiceAt, 8);
    UnlockRecord(kBillFile);
    return false;
  }

  // Every category is added to the billings row (row 0) of the run totals before the record is
  // inserted.
  for (int c = 0; c < kAmountCategories; ++c) {
    run_.totals.amounts[0][c] += Money::FromHundredths(state_.BillAmounts[static_cast<size_t>(c)]);
  }
  InsertRawRecord(kBillFile, packed);
  run_.BillingWritten = true;

  // stage records the last step reached, so the error box names where the report or GL work
  // failed; 0 means the report lines were being built.
  int stage = 0;
  try {
    std::vector<std::string> block = BillingLines(Invoice, run_.run().BillDateText, "");
    stage = 2;
    const CategoryAmounts& a = state_.BillAmounts;
    const std::string tax_text = Money::FromHundredths(a[kSalesTaxAmount]).TrailingSignText();
    stage = 3;
    block.push_back(AmountsLine(a));
    QueueReportBlock(std::move(block));
    stage = 4;
    // The tax total is taken from the printed tax text read back by PrintedAmount, so the totals'
    // sales tax column sums what the report lines show.
    run_.totals.BilledSalesTaxTotal += Money::FromHundredths(PrintedAmount(tax_text));
    if (GlGatePasses(Invoice)) {
      stage = 5;
      const GlInterfaceRecord gl = BillingGlRecord(a, Invoice, Sequence, run_.run().BillDate);
      stage = 6;
      InsertGlRecord(gl);
    }
  } catch (const std::exception&) {
    platform::ShowError("Unable to write the billing transaction: Error code is " + std::to_string(stage));
  }
  return true;
}

std::vector<std::string> MatterBilling::BillingLines(const std::string& Invoice, const std::string& date_text,
                                                     const std::string& combined_note) {
  RunTotals& totals = run_.totals;
  // Each call counts one more bill line, including those for combined finance charges; the count
  // drives LinePrefix.
  totals.BillCount += 1;
  char line[256];
  std::snprintf(line, sizeof line, "%-6sBILL       %-16s%-8s %-20s%8s%s", LinePrefix(totals.BillCount).c_str(),
                MatterText().c_str(), date_text.c_str(), run_.params().EndTranDateText.c_str(), Invoice.c_str(),
                combined_note.c_str());
  std::vector<std::string> lines{line};
  // The matter lines for this matter and its narratives follow the bill line in the same report
  // block.
  for (std::string& matter_line : MatterLines(run_.MatterCode, narratives_)) lines.push_back(std::move(matter_line));
  return lines;
}

std::string MatterBilling::LinePrefix(int BillCount) {
  // Every 25th bill line is numbered: a count of 50 gives "50)", and any other count gives an
  // empty prefix that %-6s pads to six blanks.
  return BillCount % 25 == 0 ? std::to_string(BillCount) + ")" : "";
}

std::string MatterBilling::MatterText() const {
  // The client and case parts are trimmed and joined with a dash, so "ABC0001      1" becomes
  // "ABC0001-1".
  return Trim(run_.MatterCode.substr(0, 7)) + "-" + Trim(run_.MatterCode.substr(7, 7));
}

std::string MatterBilling::AmountsLine(const CategoryAmounts& a, int64_t total) {
  return "           f:" + Amount13(a[kFeeAmount]) + " dc:" + Amount13(a[kDirectCostAmount]) +
         " ic:" + Amount13(a[kIndirectCostAmount]) + " fc:" + Amount13(a[kFinanceChargeAmount]) +
         " st:" + Amount13(a[kSalesTaxAmount]) + " rt:" + Amount13(a[kRetainerAmount]) + " total:" + Amount13(total);
}

std::string MatterBilling::AmountsLine(const CategoryAmounts& a) {
  int64_t total = 0;
  // The total sums every category, including the retainer.
  for (int64_t v : a) total += v;
  return AmountsLine(a, total);
}

// Lines are held rather than printed until PrintQueuedReport runs, so a matter whose work is
// undone leaves no report lines.
void MatterBilling::QueueReportBlock(std::vector<std::string> lines) { queued_report_.push_back(std::move(lines)); }

void MatterBilling::PrintQueuedReport() {
  BillingReport* report = run_.report();
  // Throws instead of dropping the queued lines when no report exists.
  if (!report) throw Abort("The billing report has not been started.");
  // The report is started only when something is queued, so a matter that queues nothing adds no
  // output.
  if (!queued_report_.empty()) report->EnsureReportStarted();
  for (const std::vector<std::string>& block : queued_report_) {
    // Before each block, room for 8 lines is checked; when there is not enough, a page header is
    // printed first.
    if (report->CheckPageBreak(8)) report->PrintPageHeader();
    for (const std::string& line : block) report->PrintReportLine(line);
  }
  queued_report_.clear();
}

void MatterBilling::BeginReportedWork() {
  queued_report_.clear();
  // This snapshot is taken at the start of a matter's work; UndoReportedWork restores it along
  // with BillingWritten and drops the queued lines.
  totals_before_ = run_.totals;
  billing_written_before_ = run_.BillingWritten;
}

void MatterBilling::UndoReportedWork() {
  queued_report_.clear();
  run_.totals = totals_before_;
  run_.BillingWritten = billing_written_before_;
}

bool MatterBilling::GlGatePasses(const std::string& Invoice) const {
  // Both the credit gate and the ledger's PostsToGl check for a billing ('B') with this invoice
  // must pass before any GL record is written.
  return CreditGlGatePasses() && ledger_.PostsToGl('B', ' ', Invoice);
}

GlInterfaceRecord MatterBilling::BillingGlRecord(const CategoryAmounts& amounts, const std::string& Invoice,
                                                 const std::string& Sequence, const std::string& date) const {
  GlInterfaceRecord gl;
  gl.Client = run_.MatterCode.substr(0, 7);
  gl.Case = run_.MatterCode.substr(7, 7);
  gl.Type = "B";
  gl.Date = date;
  gl.EntryDate = run_.params().EndTranDate;
  // Amounts are copied in category order, one Money per hundredths value.
  for (size_t c = 0; c < amounts.size(); ++c) gl.Amounts[c] = Money::FromHundredths(amounts[c]);
  gl.Invoice = Invoice;
  gl.Sequence = Sequence;
  return gl;
}

void MatterBilling::ReReadBilling(const std::string& Invoice) {
  TCVFileStructure& bill = Bill();
  const std::string& current = bill.Buffer();
  // Nothing is re-read unless the buffer already holds a record of at least 86 characters for this
  // matter (code at offset 4) and this invoice (at kInvoiceAt).
  if (current.size() < 86 || current.compare(4, 14, run_.MatterCode) != 0 ||
      current.compare(kInvoiceAt - 1, 8, Invoice) != 0)
    return;
  // Key 3 looks billings up by invoice followed by "B". The key number is set back to 1 whether
  // the read succeeds or throws.
  SetKeyNumber(kBillFile, 3);
  try {
    bool at_end = false;
    ReadByKeyWaiting(kBillFile, Invoice + "B", bill.Buffer(), at_end, kSearchEqual);
  } catch (...) {
    SetKeyNumber(kBillFile, 1);
    throw;
  }
  SetKeyNumber(kBillFile, 1);
  bill.UnpackFields();
}

void MatterBilling::CombineBilling(int64_t FinanceCharge, int64_t RetainerToBill) {
  TCVFileStructure& bill = Bill();
  // This uses the same key-3 lookup by invoice as ReReadBilling; only the finance charge and
  // retainer fields of the found billing are replaced.
  SetKeyNumber(kBillFile, 3);
  try {
    bool at_end = false;
    if (ReadByKeyWaiting(kBillFile, run_.CurrentInvoice + "B", bill.Buffer(), at_end, kSearchEqual)) {
      bill.UnpackFields();
      SetAmount(kFirstAmount + int{kFinanceChargeAmount}, FinanceCharge);
      SetAmount(kFirstAmount + int{kRetainerAmount}, RetainerToBill);
      bill.PackFields();
      // The update takes the buffer without its first four characters, and a false result is
      // treated as a lock that aborts.
      if (!UpdateRecord(kBillFile, bill.Buffer().substr(4), bill.Buffer()))
        throw Abort("A record lock was encountered.");
    }
  } catch (...) {
    SetKeyNumber(kBillFile, 1);
    throw;
  }
  SetKeyNumber(kBillFile, 1);

  // The totals, report block and GL steps run whether or not the billing was found above.
  run_.totals.amounts[0][kFinanceChargeAmount] += Money::FromHundredths(FinanceCharge);
  run_.totals.amounts[0][kRetainerAmount] += Money::FromHundredths(RetainerToBill);
  std::vector<std::string> block =
      BillingLines(run_.CurrentInvoice, run_.run().BillDateText, "  (See also fee and cost billing for this invoice)");
  // The report line shows only the two added amounts, with every other category zero, so its total
  // is their sum.
  CategoryAmounts shown{};
  shown[kFinanceChargeAmount] = FinanceCharge;
  shown[kRetainerAmount] = RetainerToBill;
  block.push_back(AmountsLine(shown));
  QueueReportBlock(std::move(block));

  if (GlGatePasses(run_.CurrentInvoice)) {
    // The billing's interface record is replaced by one with the combined
    // amounts.
    const std::string key = Left(run_.run().BillDate, 6) + Left(run_.MatterCode.substr(0, 7), 7) +
                            Left(run_.MatterCode.substr(7, 7), 7) + "B ";
    TDynCharArr record(static_cast<size_t>(GetRecordLength(kGlAccountFile)), '\0');
    bool at_end = false;
    if (ReadByKeyWaiting(kGlAccountFile, key, record, at_end, kSearchEqual)) {
      // The old record is deleted before the new one is inserted. When no record is found, no GL
      // record is written for the combined amounts.
      DeleteRecord(kGlAccountFile);
      CategoryAmounts amounts = run_.BilledAmounts;
      amounts[kFinanceChargeAmount] += FinanceCharge;
      amounts[kRetainerAmount] += RetainerToBill;
      // state_.BillAmounts is left holding the combined amounts.
      state_.BillAmounts = amounts;
      InsertGlRecord(BillingGlRecord(amounts, run_.CurrentInvoice, run_.CurrentSequence, run_.run().BillDate));
    }
  }
}

}  // namespace cv
