// The matters a run skipped: the lock-limit skips shown and billed again,
// the duplicate-date skips listed as not billed.
#include "skipped.h"

#include <cstdio>
#include <exception>

#include "bill_matter.h"
#include "billing_run.h"
#include "fixed_text.h"
#include "platform/message_service.h"
#include "records/dates.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// The count of an entry (positions 15-34) when it is a number.
bool EntryCount(const std::string& entry, long* count) {
  const std::string text = Trim(Chars(entry, 15, 20));
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *count = std::stol(text);
  return true;
}

// Reopens the fee file for the program's sole use; false, after saying
// why, when another program has it open.
bool HoldFeeFileAlone(const std::string& DataDir) {
  if (IsFileOpen(kFeeFile)) CloseRecordFile(kFeeFile);
  const bool catalogue = RecordSettings().UseLayoutCatalogue;
  RecordSettings().UseLayoutCatalogue = true;
  try {
    OpenRecordFile(kFeeFile, DataDir + "/Fee.cf;FE", kOpenExclusive);
    SetKeyNumber(kFeeFile, 1);
    if (TCVFileStructure* fee = FileStructure(kFeeFile)) fee->SetAutoUnpack(true);
  } catch (const std::exception& failure) {
    RecordSettings().UseLayoutCatalogue = catalogue;
    platform::ShowError(std::string("Unable to obtain a lock on Fee.cf.  Other users may be accessing it.\r\r") +
                        failure.what() +
                        "\r\rYou will not be able to immediately rerun the Billing Generator for the matters "
                        "listed on the Billing Generator Information screen.");
    return false;
  }
  RecordSettings().UseLayoutCatalogue = catalogue;
  return IsFileOpen(kFeeFile);
}

}  // namespace

std::vector<std::string> SkippedInstructions(int MaxLocks, long MaxUnbilled) {
  return {
      "  They were skipped because your current Pervasive/Btrieve settings limit ",
      "  the number of fees and costs that may be billed on one invoice to " + std::to_string(MaxLocks) + ".",
      "",
      "  You have three options.",
      "",
      "  a)  If you are certain that no users are currently merging, altering, globally",
      "  changing or deleting fee, cost or trust transactions, you may process the",
      "  above cases immediately.  While you are billing these cases, other users",
      "  will be prevented from touching transactions.",
      "",
      "  b)  You may increase the Pervasive/Btrieve setting called \"Record Locks Per",
      "  Client\" to at least " + std::to_string(MaxUnbilled + 2) +
          " and rerun the Billing Generator for these matters.",
      "",
      "  c) You may exit without doing anything and, presumably, deal with this later.",
  };
}

void RerunLockSkipped(BillingRun& run, MatterBilling& engine, SkippedDialog& dialog) {
  RunContext& context = run.run();
  if (context.LockSkipList.empty()) return;
  long MaxUnbilled = 0;
  for (const std::string& entry : context.LockSkipList) {
    long count = 0;
    if (EntryCount(entry, &count) && count > MaxUnbilled) MaxUnbilled = count;
  }
  const std::vector<std::string> entries = context.LockSkipList;
  if (dialog.Show(entries, SkippedInstructions(context.HighestLockCount, MaxUnbilled)) != SkippedChoice::kRerun)
    return;
  if (!HoldFeeFileAlone(context.DataDir) || run.screen().TerminationRequested()) return;

  // Matters are found by key 1 whatever key the list run used.
  const int key = GetKeyNumber(kCaseFile);
  SetKeyNumber(kCaseFile, 1);
  TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
  for (const std::string& entry : entries) {
    bool at_end = false;
    if (!ReadByKey(kCaseFile, entry.substr(0, 14), record, at_end, kSearchEqual)) continue;
    run.MatterCode = Chars(record, 5, 14);
    if (auto skipped = run.SkippedListPositions.find(run.MatterCode); skipped != run.SkippedListPositions.end())
      run.UseListEntryDates(static_cast<size_t>(skipped->second));
    if (TCVFileStructure* cases = FileStructure(kCaseFile)) {
      cases->SetBuffer(record);
      cases->UnpackFields();
    }
    run.holds = HoldFlagsFor(record.size() >= kStatus1Position ? record[kStatus1Position - 1] : ' ',
                             record.size() >= kStatus2Position ? record[kStatus2Position - 1] : ' ', context.HoldAll);
    engine.BillMatter(false);
    if (run.screen().TerminationRequested()) break;
  }
  SetKeyNumber(kCaseFile, key);
}

void ReportDateSkipped(BillingRun& run) {
  RunContext& context = run.run();
  if (context.DateSkipList.empty()) return;
  BillingReport* report = run.report();
  if (!report) return;
  report->EnsureReportStarted();
  report->PrintBlankLine();
  report->PrintReportLine(
      "The following matters were NOT billed because a billing for this matter already exists on the billing date "
      "specified:");
  report->PrintBlankLine();
  for (const std::string& entry : context.DateSkipList) {
    const std::string date = run.params().ListRun ? Chars(entry, 31, 6) : context.BillDate;
    char line[96];
    std::snprintf(line, sizeof line, "     %-20s%-8s",
                  (Trim(Chars(entry, 1, 7)) + "-" + Trim(Chars(entry, 8, 7))).c_str(),
                  FileDateToShortDisplay(date, true).c_str());
    if (report->CheckPageBreak(1)) report->PrintPageHeader();
    report->PrintReportLine(line);
  }
}

}  // namespace cv
