#include "startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine_client.h"
#include "fixed_text.h"
#include "platform/files.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/dates.h"
#include "records/field_info.h"
#include "records/install_settings.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// The bill file's fields as the billing engine addresses them.
void DefineBillFields(TCVFileStructure& bill) {
  bill.AddStringField("Auto", 0, kDisplayText, 1, 4);
  bill.AddStringField("ClientCode", 1, kDisplayText, 5, 7);
  bill.AddStringField("CaseSuffix", 2, kDisplayText, 12, 7);
  bill.AddStringField("TrType", 3, kDisplayText, 19, 1);
  bill.AddDateField("TrDate", 4, kDisplayDatePicker, 20, 6);
  bill.AddDateField("CutDate", 5, kDisplayDatePicker, 26, 6);
  bill.AddStringField("PHB", 6, kDisplayText, 32, 1);
  bill.AddStringField("GroupCode", 7, kDisplayText, 33, 2);
  bill.AddPacDecField("Fee", 8, kDisplayNumber, 2, 35, 6);
  bill.AddPacDecField("DirCst", 9, kDisplayNumber, 2, 41, 6);
  bill.AddPacDecField("IndCst", 10, kDisplayNumber, 2, 47, 6);
  bill.AddPacDecField("FinChg", 11, kDisplayNumber, 2, 53, 6);
  bill.AddPacDecField("SalesTax", 12, kDisplayNumber, 2, 59, 6);
  bill.AddPacDecField("Ret", 13, kDisplayNumber, 2, 65, 6);
  bill.AddStringField("Invoice", 16, kDisplayText, 71, 8);
  bill.AddStringField("Sequence", 17, kDisplayText, 79, 8);
}

int YesNo(char c) { return c == 'Y' ? 1 : (c == 'N' ? 0 : -1); }

// Keeps the message a date conversion shows instead of showing it.
class KeptMessages : public platform::MessageService {
 public:
  platform::MsgAnswer Show(platform::MsgKind, std::string_view text, platform::MsgButtons buttons) override {
    if (kept.empty()) kept.assign(text);
    return platform::DefaultAnswer(buttons);
  }
  std::string kept;
};

}  // namespace

CommandLine CommandLine::From(int argc, const char* const* argv) {
  CommandLine c;
  size_t n = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == kPreBillOption) {
      c.PreBill = true;
    } else if (n < c.arg.size()) {
      c.arg[n++] = argv[i];
    }
  }
  return c;
}

std::string RunIdFromDialog(const std::string& picked) {
  std::string name = picked.empty() ? "RDQUIL97.00" : picked;
  // The eight characters from position (length - 10): the base name of a
  // name that ends in "XXXXXXXX.00".
  long from = static_cast<long>(name.size()) - 10;
  size_t index = from < 1 ? 0 : static_cast<size_t>(from - 1);
  return "281231" + name.substr(index, 8);
}

std::string FileDateProblem(const std::string& date) {
  KeptMessages kept;
  platform::MessageService* previous = platform::SetMessages(&kept);
  FileDateToDate(date, false);
  platform::SetMessages(previous);
  std::string text = kept.kept;
  if (size_t suffix = text.rfind(kDateHelpSuffix); suffix != std::string::npos) text.erase(suffix);
  // It is not used: the caller refuses the date instead.
  if (size_t fallback = text.find("Date 01/01/1981 will be used."); fallback != std::string::npos)
    text.erase(fallback);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void SetRunId(RunContext& run, const std::string& run_id) {
  run.RunId = run_id;
  for (char& c : run.RunId) {
    if (static_cast<unsigned char>(c) == 0x84) c = ' ';
  }
  run.BillDate = Chars(run.RunId, 1, 6);
  run.ParamFile = run.DataDir + "/" + Chars(run.RunId, 7, 8) + ".00;RD";
  run.StationId = Chars(run.RunId, 13, 2);
  // A billing date that is not a date is not used: the run would bill with
  // 01/01/1981 while its records got a date that is none.
  if (std::string problem = FileDateProblem(run.BillDate); !problem.empty())
    throw Abort(problem + "\r\rThe billing date of the run (" + run.BillDate + ") is not a date: nothing is billed.");
  run.BillDateValue = FileDateToDate(run.BillDate, true);
  run.BillDateText = FileDateToShortDisplay(run.BillDate, true);
  run.RunDateText = run.BillDateText;
}

bool InvoiceNumberInUse(const std::string& invoice) {
  char inv[16];
  std::snprintf(inv, sizeof inv, "%8s", invoice.substr(0, 8).c_str());
  TDynCharArr buffer(static_cast<size_t>(GetRecordLength(kBillFile)), '\0');
  bool in_use = false;
  SetKeyNumber(kBillFile, 3);
  try {
    bool at_end = false;
    if (ReadByKey(kBillFile, std::string(inv) + "A", buffer, at_end, kSearchGreaterOrEqual)) {
      in_use = buffer.size() >= 78 && buffer.compare(70, 8, inv) == 0;
      // Inside a billing's transaction the read locked the record; the
      // look-up keeps nothing.
      UnlockRecord(kBillFile);
    }
  } catch (...) {
    SetKeyNumber(kBillFile, 1);
    throw;
  }
  SetKeyNumber(kBillFile, 1);
  if (in_use) return true;
  TDynCharArr fee(static_cast<size_t>(GetRecordLength(kFeeFile)), '\0');
  SetKeyNumber(kFeeFile, 4);
  try {
    bool at_end = false;
    in_use = ReadByKey(kFeeFile, inv, fee, at_end, kSearchEqual);
    if (in_use) UnlockRecord(kFeeFile);
  } catch (...) {
    SetKeyNumber(kFeeFile, 1);
    throw;
  }
  SetKeyNumber(kFeeFile, 1);
  return in_use;
}

std::string AdjustDateFormat(char DateFmt, const std::string& format, char separator) {
  char first = format.empty() ? ' ' : format[0];
  std::string sep(1, separator);
  if (DateFmt == 'M') {
    if (first == 'D' || first == 'd') return "MM" + sep + "dd" + sep + "yy";
  } else if (first == 'M' || first == 'm') {
    return "dd" + sep + "MM" + sep + "yy";
  }
  return format;
}

void TakeSystemOptions(RunContext& run, const std::string& record) {
  auto at = [&record](size_t i) { return i < record.size() ? record[i] : ' '; };
  run.DateFmt = at(22);
  run.PayOrder = record.size() >= 10 ? record.substr(4, 6) : std::string(6, ' ');
  run.PayOld = YesNo(at(10));
  run.MatchAmt = YesNo(at(11));
  run.CatXInv = YesNo(at(12));
  run.LogEnabled = at(32) == 'y' || at(32) == 'n';
}

void RunStartup(RunContext& run, const CommandLine& args, const StartupHooks& hooks) {
  RecordFileSettings& settings = RecordSettings();
  run.AutoRetainers = ReadSetting("AutoRetainers", false) == "Y";
  run.LockSkipList.clear();
  run.DateSkipList.clear();
  run.HoldAll = args.arg[1] == "U";
  run.SuppliedInvoice = args.arg[3];

  std::string run_id = args.arg[0];
  if (run_id.empty()) {
    std::string picked = hooks.pick_parameter_file ? hooks.pick_parameter_file(run.DataDir) : std::string();
    run_id = RunIdFromDialog(picked);
  }
  SetRunId(run, run_id);

  settings.UseLayoutCatalogue = false;
  OpenStandardFile(kEmployeeFile);
  OpenRecordFile(kBillFile, run.DataDir + "/Bill.cf;BI");
  SetKeyNumber(kBillFile, 1);
  if (TCVFileStructure* bill = FileStructure(kBillFile)) {
    bill->SetAutoUnpack(true);
    DefineBillFields(*bill);
  }
  settings.UseLayoutCatalogue = true;
  OpenStandardFile(kTrDescFile);
  OpenStandardFile(kFeeFile);

  if (!Trim(run.SuppliedInvoice).empty() && InvoiceNumberInUse(run.SuppliedInvoice)) {
    throw Abort("The invoice number you have supplied (" + Trim(run.SuppliedInvoice) +
                ") is already assigned to one or more transactions.\r\rThe Billing Generator will be "
                "terminated to prevent data corruption.");
  }
  if (hooks.open_ledger_files) hooks.open_ledger_files(run);
  if (hooks.read_run_parameters) hooks.read_run_parameters(run);

  OpenStandardFile(kCaseFile);
  settings.UseLayoutCatalogue = false;
  OpenStandardFile(kSysopFile);
  TDynCharArr options(static_cast<size_t>(GetRecordLength(kSysopFile)), '\0');
  bool at_end = false;
  ReadFirst(kSysopFile, options, at_end);
  TakeSystemOptions(run, at_end ? std::string() : std::string(options.begin(), options.end()));
  platform::LocaleSettings& locale = platform::Locale();
  locale.short_date_format = AdjustDateFormat(run.DateFmt, locale.short_date_format, locale.date_separator);
  OpenStandardFile(kTscFile);
  run.RunPending = true;
}

void CloseRun(const RunContext& run, const std::string& attorney_order_file) {
  for (int file : {98, 1, 2, 3, 8, 9, 10, 11, 5, 219}) {
    try {
      CloseRecordFile(file);
    } catch (const Abort&) {
      // Closing at the end: nothing left to do about a file that will not.
    }
  }
  if (!run.DataDir.empty() && chdir(run.DataDir.c_str()) != 0) {
    // The data directory is gone: the work file is looked for where we are.
  }
  if (!attorney_order_file.empty()) platform::Files().Delete(attorney_order_file);
}

namespace {

// The store's own files in a data directory (the store and the files beside
// it that share its name); the backup copies the store.
bool IsStoreFile(const std::string& name) { return name.rfind("corvanta.store", 0) == 0; }

}  // namespace

std::string TakeDataSnapshot(const std::string& data_dir) {
  namespace fs = std::filesystem;
  const std::string failure = "The pre-bill's copy of the data directory " + data_dir + " cannot be made: ";
  std::string message;
  if (!LoadRecordEngine(message)) throw Abort(failure + message);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-prebill-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw Abort(failure + "no directory can be made in " + pattern + ".");
  const std::string snapshot(name.data());
  try {
    if (int16_t status = cvengine::BackupRecordStore(platform::ResolvePath(data_dir), snapshot); status != 0)
      throw Abort(failure + StatusText(status));
    std::error_code error;
    for (fs::directory_iterator entry(platform::ResolvePath(data_dir), error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string file = entry->path().filename().string();
      std::error_code kind;
      if (IsStoreFile(file) || !entry->is_regular_file(kind)) continue;
      fs::copy_file(entry->path(), fs::path(snapshot) / file, fs::copy_options::skip_existing, kind);
      if (kind) throw Abort(failure + file + ": " + kind.message());
    }
    if (error) throw Abort(failure + error.message());
  } catch (...) {
    RemoveDataSnapshot(snapshot);
    throw;
  }
  return snapshot;
}

void RemoveDataSnapshot(const std::string& snapshot) {
  if (snapshot.empty()) return;
  // A store on a database server goes with the record manager's help.
  cvengine::DropRecordStore(snapshot);
  std::error_code ignored;
  std::filesystem::remove_all(snapshot, ignored);
}

}  // namespace cv
