/*
 * Walks the case file's matters in one of three orders, hands each matter to a billing callback,
 * then closes the run. PerformRun chooses the walk: a list file's entries with their own dates, an
 * attorney order file giving positions in a separate case file, or a key range of matter codes.
 * Each walk starts the report before its first matter. Before each callback, Bill loads the case
 * record into the case file's structure and sets MatterCode and holds; a termination request stops
 * the walk. After the walk come the rerun and skip callbacks, the totals block, and either the
 * billing log entry or "Nothing to bill!".
 */
#include "billing_run.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "billing_log.h"
#include "fixed_text.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/dates.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

std::string Column(Money amount) {
  char cell[32];
  // The amount is right-aligned in 14 columns.
  std::snprintf(cell, sizeof cell, "%14s", amount.TrailingSignText().c_str());
  return cell;
}

// The character at 1-based `position` of a record, a blank past its end.
char At(const std::string& record, size_t position) {
  // Positions out of range, including 0, give a blank, so a short record reads as blank codes and
  // statuses.
  return position >= 1 && position <= record.size() ? record[position - 1] : ' ';
}

}  // namespace

std::vector<std::string> TotalsBlockLines(const RunTotals& totals) {
  std::vector<std::string> lines = {
      "    TOTALS                   Fee     Direct cost   Indirect cost     Finance chg      Sales tax        "
      "Retainer           Total",
      "    --------        ------------    ------------  --------------    ------------   ------------    "
      "------------    ------------"};
  static const char* const kLabels[] = {"Billings", "Payments      ", "Adjustments   ", "Ret Transfers "};
  // Rows are billings (0), payments (1), adjustments (2) and retainer transfers (3). kLabels[0] is
  // not used because row 0 writes its own label.
  for (int row = 0; row < RunTotals::kRows; ++row) {
    bool any = false;
    Money shown[RunTotals::kCategories];
    Money total;
    for (int c = 0; c < RunTotals::kCategories; ++c) {
      // Whether a row prints depends only on the stored amounts, so BilledSalesTaxTotal alone does
      // not make the billings row appear.
      any = any || !totals.amounts[row][c].IsZero();
      // In the billings row the sales tax column (4) shows BilledSalesTaxTotal instead. For
      // example, a fee of 1234.56 with a billed tax of 10.00 totals 1244.56 even when 9.99 is
      // stored.
      shown[c] = row == 0 && c == 4 ? totals.BilledSalesTaxTotal : totals.amounts[row][c];
      total += shown[c];
    }
    if (!any) continue;
    std::string line = row == 0 ? "    Billings       " : "    " + std::string(kLabels[row]) + " ";
    for (int c = 0; c < RunTotals::kCategories; ++c) {
      line += Column(shown[c]);
      // Columns are separated by two blanks, except for a single blank after the finance charge
      // column (3).
      if (c < RunTotals::kCategories - 1) line += c == 3 ? " " : "  ";
    }
    line += "  " + Column(total);
    lines.push_back(line);
  }
  return lines;
}

HoldFlags HoldFlagsFor(char Status1, char Status2, bool HoldAll) {
  // The '\0' check is needed because strchr finds the terminator when searching for '\0', which
  // would otherwise count as a listed status.
  auto one_of = [](char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; };
  HoldFlags h;
  h.FullHold = Status2 == 'F';
  // Fee and cost holds overlap on "H", "I" and "X", which hold both.
  h.FeeHold = h.FullHold || one_of(Status1, "FGHIX") || HoldAll;
  h.CostHold = h.FullHold || one_of(Status1, "CDHIX") || HoldAll;
  return h;
}

bool MatterPassesBcc(const RunParameters& params, char fee_bcc, char cost_bcc) {
  const std::string& list = params.BccList;
  // A blank list bills every matter, whether or not it is marked as excluding.
  if (Trim(list).empty()) return true;
  bool fee_in = list.find(fee_bcc) != std::string::npos;
  bool cost_in = list.find(cost_bcc) != std::string::npos;
  // Including: the matter is billed when either its fee code or its cost code is listed, e.g. list
  // "A" with codes B and A.
  if (!params.BccExclude) return fee_in || cost_in;
  // Excluding: the matter is dropped only when both codes are listed, so list "A" with codes A and
  // B is still billed.
  return !(fee_in && cost_in);
}

std::string CaseRangeLabel(const std::string& RangeStart, const std::string& RangeEnd) {
  // Positions 1-7 are the client and 8-14 the case, each trimmed; a blank start gives the shorter
  // "Cases to" form.
  std::string end = Trim(Chars(RangeEnd, 1, 7)) + " - " + Trim(Chars(RangeEnd, 8, 7));
  if (Trim(RangeStart).empty()) return "Cases to       " + end;
  return "Cases    " + Trim(Chars(RangeStart, 1, 7)) + " - " + Trim(Chars(RangeStart, 8, 7)) + "    to    " + end;
}

BillingRun::BillingRun(RunContext& run, RunParameters& params, RunScreen& screen, DestinationFactory destinations)
    : run_(run), params_(params), screen_(screen), destinations_(std::move(destinations)) {}

ReportSettings BillingRun::BaseReportSettings() const {
  ReportSettings s;
  s.PrintToPrinter = params_.PrintToPrinter;
  s.ReportPrinter = params_.ReportPrinter;
  // A pre-bill writes to the name PreBillReportFileName derives, not to the parameter's file.
  s.ReportFileName = run_.PreBill ? PreBillReportFileName(params_.ReportFileName) : params_.ReportFileName;
  s.PreBill = run_.PreBill;
  s.PrintSize = params_.PrintSize;
  s.PageLength = params_.PageLength;
  s.RunDateText = run_.RunDateText;
  s.StationId = run_.StationId;
  s.ProgramDir = run_.ProgramDir;
  s.ListRun = params_.ListRun;
  s.RangeStart = params_.RangeStart;
  s.RangeEnd = params_.RangeEnd;
  s.ResponsibleAttorney = params_.ResponsibleAttorney;
  s.ClientAttorney = params_.ClientAttorney;
  // Attorney names are looked up only for nonblank codes and are otherwise left empty.
  if (!Trim(params_.ResponsibleAttorney).empty()) s.ResponsibleAttorneyName = AttorneyName(params_.ResponsibleAttorney);
  if (!Trim(params_.ClientAttorney).empty()) s.ClientAttorneyName = AttorneyName(params_.ClientAttorney);
  s.StartTranDate = params_.StartTranDate;
  s.EndTranDate = params_.EndTranDate;
  // A leading "-" marks an exclude list, e.g. "-AB".
  s.BCC = (params_.BccExclude ? "-" : "") + params_.BccList;
  s.GroupFilterOn = params_.GroupFilterOn;
  s.GroupCodeFilter = params_.GroupCodeFilter;
  s.TypesText = params_.TypesText;
  s.ListKeyLength = ListKeyLength;
  return s;
}

void BillingRun::StartReport(ReportSettings settings) {
  // The destination is made from the settings before they are moved into the report, so this order
  // must stay.
  auto destination = destinations_(settings);
  report_ = std::make_unique<BillingReport>(std::move(settings), std::move(destination));
  // Page numbering starts at 0 before the first header.
  report_->SetPageNumber(0);
}

void BillingRun::PerformRun() {
  try {
    // Totals start from zero on each call.
    totals = RunTotals();
    // A list run is labelled as billing every code because it bills each listed matter without the
    // bill cycle code filter.
    if (Trim(params_.BccList).empty() || params_.ListRun) {
      screen_.SetLabel("Label5", "Billing Cycle Codes:  All");
    } else {
      screen_.SetLabel("Label5", std::string(params_.BccExclude ? "Exclude" : "Include") +
                                     " Bill Cycle Codes:  " + params_.BccList);
    }
    screen_.SetLabel("Label6", Trim(params_.GroupCodeFilter).empty()
                                   ? "Grouping Codes:  All"
                                   : "Grouping Code:  " + params_.GroupCodeFilter);
    if (params_.ListRun) {
      ListRun();
    } else if (params_.AttorneyFilter) {
      AttorneyOrderedRun();
    } else {
      RangeRun();
    }
    // After a termination request the run skips its end entirely: completed_ stays false and no
    // totals, log or message appear.
    if (!screen_.TerminationRequested()) {
      // The reruns and the date-skip report run before the totals are printed. Each list is
      // cleared afterwards, even when no callback is set.
      if (RerunLockSkipped) RerunLockSkipped(*this);
      run_.LockSkipList.clear();
      if (ReportDateSkipped) ReportDateSkipped(*this);
      run_.DateSkipList.clear();
      // A report with no output means no matter printed a line, which is the case "Nothing to
      // bill!" reports.
      if (report_ && report_->HasOutput()) {
        if (totals.BillCount > 0) PrintTotals();
        // Only printer output is ended here; CloseReport below runs in every case.
        if (params_.PrintToPrinter) report_->EndReport();
        // A pre-bill bills nothing the office keeps: it is not logged.
        if (run_.LogEnabled && !run_.PreBill) {
          BillingLogEntry entry;
          entry.BillDate = run_.BillDate;
          entry.StationId = run_.StationId;
          entry.RunDateText = run_.RunDateText;
          entry.WorkstationName = report_->HeadingName();
          entry.FirstInvoice = invoices.FirstInvoice;
          entry.LastInvoice = invoices.LastInvoice;
          // The log entry takes the report's heading name and the run's first and last invoice
          // numbers.
          WriteBillingLog(run_.DataDir, entry);
        }
      } else {
        platform::ShowInformation(std::string("Nothing to bill!\r\rPlease check your parameters and try again.") +
                                  kDateHelpSuffix);
      }
      completed_ = true;
    }
  } catch (const std::exception& failure) {
    platform::ShowError(failure.what());
    screen_.RequestTermination();
  }
  // Whenever a walk started a report, it is closed here after both success and failure.
  if (report_) report_->CloseReport();
}

bool BillingRun::Bill(const std::string& record) {
  // The structure is filled only when the case file has one. The hold flags are read from the raw
  // record in either case.
  if (TCVFileStructure* cases = FileStructure(kCaseFile)) {
    cases->SetBuffer(record);
    cases->UnpackFields();
  }
  // The statuses sit at positions 118 and 119; for example, status 2 'F' sets all three holds.
  holds = HoldFlagsFor(At(record, kStatus1Position), At(record, kStatus2Position), run_.HoldAll);
  if (BillMatter) BillMatter(*this);
  // Returns false once the callback or the window has asked for termination, which ends the walk
  // after the matter in hand.
  return !screen_.TerminationRequested();
}

void BillingRun::PrintTotals() {
  report_->PrintBlankLine();
  // Room for 9 lines is checked before the totals block is printed.
  if (report_->CheckPageBreak(9)) report_->PrintPageHeader();
  for (const std::string& line : TotalsBlockLines(totals)) report_->PrintReportLine(line);
}

void BillingRun::ListRun() {
  MatterList.clear();
  screen_.SetLabel("Label1", "Run on " + run_.RunDateText);
  const std::string name = Trim(params_.BeginID);
  // The list file sits in the data directory under the trimmed BeginID with ";LI" appended; Label2
  // shows the name without that suffix.
  const std::string list_file = run_.DataDir + "/" + name + ";LI";
  const char kind = name.empty() ? ' ' : name.back();
  // The last character of the name selects the case file key: 'C' uses key 1 with 14-character
  // matter codes, 'S' key 2 with 7 characters, and anything else key 3 with 20. For example,
  // "MAY.C" uses key 1.
  const int key = kind == 'C' ? 1 : (kind == 'S' ? 2 : 3);
  // Key 1 is not set here, so a 'C' list reads with whatever key number the case file already has.
  if (key != 1) SetKeyNumber(kCaseFile, key);
  ListKeyLength = key == 1 ? 14 : (key == 2 ? 7 : 20);
  MatterList = ReadListFile(kListFileNumber, list_file, key);
  TDynCharArr case_record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
  screen_.SetLabel("Label2", "List File:  " + list_file.substr(0, list_file.find(';')));

  ReportSettings settings = BaseReportSettings();
  settings.ListFileName = list_file;
  settings.MatterList = MatterList;
  StartReport(std::move(settings));

  for (size_t i = 0; i < MatterList.size(); ++i) {
    screen_.Yield();
    const std::string& e = MatterList[i];
    bool end = false;
    // Entries whose key is not in the case file are skipped without a message.
    if (!ReadByKey(kCaseFile, e.substr(0, static_cast<size_t>(ListKeyLength)), case_record, end, kSearchEqual))
      continue;
    // Positions 33-38 of the entry hold its billing date. A bad date is reported and the entry
    // skipped before any of its dates are used.
    const std::string bill_date = Chars(e, 33, 6);
    // A matter whose billing date is not a date is not billed with a date
    // that is none.
    if (std::string problem = FileDateProblem(bill_date); !problem.empty()) {
      platform::ShowError("The matter " + Trim(e.substr(0, 20)) + " of the list is not billed: its billing date (" +
                          bill_date + ") is not a date.\r\r" + problem);
      continue;
    }
    // MatterCode comes from the case record (positions 5-18), not from the list entry.
    MatterCode = Chars(case_record, 5, 14);
    UseListEntryDates(i);
    // No bill cycle code filter applies here: every listed matter that is found is billed.
    if (!Bill(case_record)) return;
  }
}

void BillingRun::UseListEntryDates(size_t i) {
  // at() throws std::out_of_range for a position past the end of the list.
  const std::string& e = MatterList.at(i);
  // An entry holds its start transaction date at positions 21-26, its end date at 27-32 and its
  // billing date at 33-38. Each billed entry overwrites the run's parameters and bill date.
  params_.StartTranDate = Chars(e, 21, 6);
  params_.EndTranDate = Chars(e, 27, 6);
  params_.EndTranDateText = FileDateToShortDisplay(params_.EndTranDate, false);
  const std::string bill_date = Chars(e, 33, 6);
  run_.BillDate = bill_date;
  run_.BillDateText = FileDateToShortDisplay(bill_date, true);
  run_.BillDateValue = FileDateToDate(bill_date, true);
  // ListPosition lets WriteBilling name the list entry of a refused billing.
  ListPosition = static_cast<int>(i);
}

void BillingRun::RangeRun() {
  screen_.SetLabel("Label1", "Run on " + run_.RunDateText);
  screen_.SetLabel("Label2", CaseRangeLabel(params_.RangeStart, params_.RangeEnd));
  StartReport(BaseReportSettings());
  TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
  bool at_end = false;
  if (Trim(params_.RangeStart).empty()) {
    // A blank start begins at the first matter; otherwise the walk starts at the first key equal
    // to or after RangeStart.
    ReadFirst(kCaseFile, record, at_end);
  } else {
    ReadByKey(kCaseFile, params_.RangeStart, record, at_end, kSearchGreaterOrEqual);
  }
  while (!at_end) {
    screen_.Yield();
    std::string code = Chars(record, 5, 14);
    // Codes compare as strings, so a blank RangeEnd stops before the first matter.
    if (code > params_.RangeEnd) break;
    // Only matters that pass the bill cycle code filter are billed, but the others still yield to
    // the window.
    if (MatterPassesBcc(params_, At(record, kFeeBccPosition), At(record, kCostBccPosition))) {
      MatterCode = code;
      if (!Bill(record)) return;
    }
    ReadNext(kCaseFile, record, at_end);
  }
}

void BillingRun::AttorneyOrderedRun() {
  screen_.SetLabel("Label1", "Run on " + run_.RunDateText);
  screen_.SetLabel("Label2", CaseRangeLabel(params_.RangeStart, params_.RangeEnd));
  StartReport(BaseReportSettings());
  // Both work files are opened under their own numbers, and CloseBoth closes them on every way
  // out, whether the walk returns or throws.
  OpenRecordFile(kAttorneyCaseFileNumber, params_.CaseFileName);
  OpenRecordFile(kAttorneyOrderFileNumber, params_.AttorneyOrderFile);
  struct CloseBoth {
    ~CloseBoth() {
      CloseRecordFile(kAttorneyCaseFileNumber);
      CloseRecordFile(kAttorneyOrderFileNumber);
    }
  } close_both;
  SetKeyNumber(kAttorneyOrderFileNumber, 1);
  TDynCharArr order(static_cast<size_t>(GetRecordLength(kAttorneyOrderFileNumber)), '\0');
  TDynCharArr record(static_cast<size_t>(GetRecordLength(kAttorneyCaseFileNumber)), '\0');
  bool at_end = false;
  ReadFirst(kAttorneyOrderFileNumber, order, at_end);
  while (!at_end) {
    screen_.Yield();
    int32_t position = 0;
    // Bytes 4-7 of the order record hold, in the machine's byte order, the matter's position in
    // the attorney case file. A record shorter than 8 bytes reads as position 0.
    if (order.size() >= 8) std::memcpy(&position, order.data() + 4, 4);
    bool readable = true;
    try {
      // Only Abort is caught here; any other exception leaves the walk and reaches PerformRun.
      ReadByPosition(kAttorneyCaseFileNumber, record, position);
    } catch (const Abort& failure) {
      // Reported and passed over: the matter read before is not billed again.
      platform::ShowError(failure.what());
      readable = false;
    }
    // readable prevents billing the record left over from the previous read. The bill cycle code
    // filter applies as it does in a range run.
    if (readable && MatterPassesBcc(params_, At(record, kFeeBccPosition), At(record, kCostBccPosition))) {
      MatterCode = Chars(record, 5, 14);
      if (!Bill(record)) return;
    }
    ReadNext(kAttorneyOrderFileNumber, order, at_end);
  }
}

}  // namespace cv
