// cvsuite: makes and inspects data directories of the suite.
//
//   cvsuite init DIR            an empty office
//   cvsuite demo DIR            a law office with a year of work
//   cvsuite params DIR ...      the run-parameter file of a billing run
//   cvsuite list DIR NAME ...   the list file of a list run
//   cvsuite digest DIR          record counts and digests of every file
//   cvsuite audit DIR           the invariants a billing run keeps
//   cvsuite ledes DIR ...       a LEDES 1998B file of billed invoices
//   cvsuite ledes --check FILE  checks a LEDES 1998B file
//   cvsuite files               the files, record lengths and keys
//   cvsuite rules               the demo office's rule matters
//   cvsuite settings get|set|list
//
// Exit status 0 on success, 1 on failure (the reason on standard error) or
// when the audit finds a violation or the LEDES check a fault, 2 for a
// command line that cannot be used.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "audit.h"
#include "demo_office.h"
#include "ledes.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "records/install_settings.h"
#include "records/abort.h"
#include "run_params.h"
#include "suite_catalogue.h"
#include "suite_init.h"
#include "suite_store.h"

namespace {

using namespace cv::suite;

// Settings key under which PhysicalName, the data directory, is stored. SettingKey chooses it for
// that name, and KnownValues checks PhysicalName only under this key.
constexpr char kAliasKey[] = "\\Software\\Titan\\Btrieve\\Aliases\\CVWIN";
// Default key for the suite's own values. HostSetting reads the LEDES law firm id and partner
// codes from it, and the settings commands use it for any name not routed elsewhere.
constexpr char kHostKey[] = "\\Software\\Halvard\\Corvanta\\Host";

// Elapsed time since the given point, in fractional seconds. It uses the steady clock, so a change
// of the system time during a long demo build cannot distort or negate the reported durations.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since)
      .count();
}

// Parses YYYY-MM-DD with Day::Parse and then limits the year to 1980-2079. The message names the
// field and quotes the text: ParseDay("2080-01-01", "billing date") throws `billing date
// "2080-01-01" lies outside 1980-2079`. It runs after command-line parsing, so main reports the
// std::invalid_argument with status 1, not 2.
Day ParseDay(const std::string& text, const char* what) {
  Day d;
  if (!Day::Parse(text, &d)) {
    throw std::invalid_argument(std::string(what) + " \"" + text +
                                "\" is not a date YYYY-MM-DD");
  }
  if (d.year() < 1980 || d.year() > 2079) {
    throw std::invalid_argument(std::string(what) + " \"" + text +
                                "\" lies outside 1980-2079");
  }
  return d;
}

// Binds --program-dir to the caller's string, which stays empty when the option is absent. RunInit
// and RunDemo then fall back to cv::platform::ProgramDirectory().
void AddProgramDir(CLI::App* cmd, std::string* program_dir) {
  cmd->add_option("--program-dir", *program_dir,
                  "Folder of the programs (templates Glac.clo, Yclient.clo "
                  "and WSName.CK); default: $CV_PROGRAM_DIR, else the folder of cvsuite");
}

// Where the templates and workstation names are: the folder of the
// programs, which serves every data directory of the installation.
void TellProgramFiles(const std::string& program_dir, const std::vector<std::string>& made) {
  // Uses the error_code overload, so a failing absolute() does not throw after the files have
  // already been made; the line is printed with whatever path results.
  std::error_code error;
  const std::string where = std::filesystem::absolute(program_dir, error).lexically_normal().string();
  std::string names;
  // Reports only catalogue files that live in the program folder and are made by init. Each is
  // "(made)" when InitDataDirectory put its name in `made`, otherwise "(kept)", joined by commas,
  // e.g. "A (made), B (kept)".
  for (const SuiteFile& f : SuiteFiles()) {
    if (f.place != Place::kProgramDirectory || f.made_by != MadeBy::kInit) continue;
    const bool new_file = std::find(made.begin(), made.end(), f.name) != made.end();
    names += (names.empty() ? "" : ", ") + f.name + (new_file ? " (made)" : " (kept)");
  }
  std::cout << "Program folder " << where << ": " << names << "\n";
}

// Filled by the CLI11 options of the init subcommand; an empty program_dir means the platform
// default.
struct InitArgs {
  std::string dir, program_dir;
  bool force = false;
};

// The `made` vector lives on this stack frame and is handed to InitDataDirectory by pointer. It
// must be filled before TellProgramFiles reads it, which is why the report comes after the call.
void RunInit(const InitArgs& a) {
  InitOptions options;
  options.data_dir = a.dir;
  options.program_dir = a.program_dir.empty() ? cv::platform::ProgramDirectory()
                                              : a.program_dir;
  // With --force the suite's files already in the directory are replaced; without it, the
  // behaviour on an existing directory is left to InitDataDirectory.
  options.replace = a.force;
  std::vector<std::string> made;
  options.program_files_made = &made;
  InitDataDirectory(options);
  std::cout << "Created an empty data directory in " << a.dir << "\n";
  TellProgramFiles(options.program_dir, made);
}

// Defaults: size "small" and seed 1, so a bare `cvsuite demo DIR` builds the same office each
// time.
struct DemoArgs {
  std::string dir, program_dir, size = "small";
  uint64_t seed = 1;
  bool force = false, spread = false, quiet = false;
};

// Two timed phases: BuildDemoOffice composes the office in memory from size and seed, then
// MakeDataDirectory writes it with the same InitOptions that init uses. The total is taken at
// print time, so it also covers DemoRunDates and exceeds the sum of the two phases.
void RunDemo(const DemoArgs& a) {
  DemoOptions options;
  // CLI11 already restricts --size to these three words; this check guards the conversion itself.
  if (!ParseOfficeSize(a.size, &options.size)) {
    throw std::invalid_argument("size must be small, medium or large");
  }
  options.seed = a.seed;
  options.spread_payments = a.spread;
  const auto start = std::chrono::steady_clock::now();
  Office office = BuildDemoOffice(options);
  const double generated = Seconds(start);

  InitOptions init;
  init.data_dir = a.dir;
  init.program_dir = a.program_dir.empty() ? cv::platform::ProgramDirectory()
                                           : a.program_dir;
  init.replace = a.force;
  // Progress lines from the writer are printed indented by two spaces unless --quiet is given;
  // with --quiet no callback is set.
  if (!a.quiet) {
    init.progress = [](const std::string& line) { std::cout << "  " << line << "\n"; };
  }
  std::vector<std::string> made;
  init.program_files_made = &made;
  const auto write_start = std::chrono::steady_clock::now();
  MakeDataDirectory(init, office);
  const double written = Seconds(write_start);

  // The dates and range end of the billing run the demo office is built for, printed below as a
  // ready-made params command.
  const DemoRun run = DemoRunDates();
  std::printf(
      "%s office (seed %llu) in %s: %d employees, %d clients, %d matters, "
      "%lld fee and cost transactions, %lld bill file transactions.\n"
      "Built in %.1f s (composed in %.1f s, written in %.1f s).\n",
      ToString(options.size), static_cast<unsigned long long>(a.seed),
      a.dir.c_str(), office.employees, office.clients, office.matters,
      static_cast<long long>(office.fee_transactions),
      static_cast<long long>(office.bill_transactions), Seconds(start),
      generated, written);
  std::printf(
      "The demo run: cvsuite params %s --bill-date %s --tran-from %s "
      "--tran-to %s --to %s --report-file billing.txt\n",
      a.dir.c_str(), run.bill_date.Iso().c_str(), run.tran_from.Iso().c_str(),
      run.tran_to.Iso().c_str(), run.range_end.c_str());
  TellProgramFiles(init.program_dir, made);
}

// Defaults: station "97" (file base name RDQUIL97), print size "R" and 60 lines per page. The
// remaining strings are empty when their options are absent.
struct ParamsArgs {
  std::string dir, bill_date, name, station = "97", from, to, list;
  std::string tran_from, tran_to, bcc, types, resp, cca, group;
  std::string printer, report_file, print_size = "R";
  int page_length = 60;
};

// Validates the options and assembles RunParameters, throwing std::invalid_argument on the first
// problem. CheckChoices runs on the finished parameters. WriteRunParameters writes the file into
// the data directory, and the string it returns is printed.
void RunParams(const ParamsArgs& a) {
  RunParameters p;
  p.bill_date = ParseDay(a.bill_date, "billing date");
  // --name wins over --station. Only the station must be exactly two characters: --station 03
  // gives "RDQUIL03", eight characters.
  if (!a.name.empty()) {
    p.name = a.name;
  } else {
    if (a.station.size() != 2) {
      throw std::invalid_argument("the workstation id must have two characters");
    }
    p.name = "RDQUIL" + a.station;
  }
  // A list run and a matter range exclude each other. With neither given, range_start keeps its
  // default and range_end becomes the fourteen-'z' end, so every matter is selected.
  if (!a.list.empty() && (!a.from.empty() || !a.to.empty())) {
    throw std::invalid_argument("give a list or a range of matters, not both");
  }
  p.list_name = a.list;
  if (!a.from.empty()) p.range_start = MatterCode(a.from);
  // An empty end would select nothing: the end of the range defaults to
  // the last possible matter code.
  p.range_end = a.to.empty() ? std::string(14, 'z') : MatterCode(a.to, true);
  if (!a.tran_from.empty()) p.tran_from = ParseDay(a.tran_from, "first transaction date");
  if (!a.tran_to.empty()) p.tran_to = ParseDay(a.tran_to, "last transaction date");
  // Only a range run must give both transaction dates here; a list run may leave them out.
  if (a.list.empty() && (!p.tran_from || !p.tran_to)) {
    throw std::invalid_argument("a range run needs --tran-from and --tran-to");
  }
  p.bill_cycle_codes = a.bcc;
  p.types = a.types;
  p.responsible_attorney = a.resp;
  p.client_attorney = a.cca;
  p.group = a.group;
  p.printer = a.printer;
  p.report_file = a.report_file;
  // With neither a printer nor a report file, the report goes to billing.txt, the same file the
  // demo's suggested command names.
  if (p.printer.empty() && p.report_file.empty()) p.report_file = "billing.txt";
  p.page_length = a.page_length;
  // The print size must be a single character and is upper-cased before CheckChoices sees it, so
  // "c" is stored as 'C'.
  if (a.print_size.size() != 1) throw std::invalid_argument("print size is one letter");
  p.print_size = static_cast<char>(std::toupper(static_cast<unsigned char>(a.print_size[0])));
  CheckChoices(p);
  std::cout << WriteRunParameters(a.dir, p) << "\n";
}

// Filled by the list subcommand; the three dates are required options, and entries holds at least
// one matter.
struct ListArgs {
  std::string dir, name, bill_date, tran_from, tran_to;
  std::vector<std::string> entries;
};

// The default dates are parsed once. Every entry starts with them and may override them through an
// @ suffix, so a bad default date fails before any entry is read.
void RunList(const ListArgs& a) {
  const Day bill = ParseDay(a.bill_date, "billing date");
  const Day from = ParseDay(a.tran_from, "first transaction date");
  const Day to = ParseDay(a.tran_to, "last transaction date");
  std::vector<ListEntry> entries;
  for (const std::string& text : a.entries) {
    // The entry's id starts as the whole text and is only cut down when an '@' is present.
    ListEntry e{text, bill, from, to};
    // The first '@' splits off the dates, which are split on ':'.
    // "1001-02@2024-03-31:2024-01-01:2024-02-29" gives id "1001-02", billing date 2024-03-31 and
    // transactions 2024-01-01 to 2024-02-29. "ID@2024-03-31" changes only the billing date, while
    // two parts, or none after a bare '@', are rejected.
    const size_t at = text.find('@');
    if (at != std::string::npos) {
      // ID@BILLDATE or ID@BILLDATE:FROM:TO
      e.id = text.substr(0, at);
      std::stringstream dates(text.substr(at + 1));
      std::string part;
      std::vector<std::string> parts;
      while (std::getline(dates, part, ':')) parts.push_back(part);
      if (parts.size() != 1 && parts.size() != 3) {
        throw std::invalid_argument("\"" + text + "\": write ID@BILL or ID@BILL:FROM:TO");
      }
      e.bill_date = ParseDay(parts[0], "billing date");
      if (parts.size() == 3) {
        e.tran_from = ParseDay(parts[1], "first transaction date");
        e.tran_to = ParseDay(parts[2], "last transaction date");
      }
    }
    entries.push_back(e);
  }
  // The list file is written only after every entry has parsed, so one bad entry leaves nothing
  // written.
  WriteListFile(a.dir, a.name, entries);
  std::cout << "Wrote " << entries.size() << " matters to " << a.name
            << " (use: cvsuite params " << a.dir << " --list " << a.name
            << " --bill-date " << a.bill_date << ")\n";
}

// A read of a data directory refuses one without a store: it must neither
// make a store nor report an empty office.
void RequireStore(const std::string& dir) {
  // An empty string means the directory has a usable store; otherwise the description, with a full
  // stop added, aborts the command with status 1.
  const std::string problem = RecordStoreProblem(dir);
  if (!problem.empty()) throw cv::Abort(problem + ".");
}

// Walks the data-directory files made by init in catalogue order and prints each one's record
// count and 16-hex-digit digest. A missing file is printed as "missing" and left out of the
// combined value.
void RunDigest(const std::string& dir) {
  RequireStore(dir);
  // The combined value starts from a fixed constant and folds in each file digest by xor and then
  // a wrapping 64-bit multiply. It therefore depends on every present file's digest and on their
  // order.
  uint64_t all = 0xcbf29ce484222325ull;
  for (const SuiteFile& f : SuiteFiles()) {
    if (f.made_by != MadeBy::kInit || f.place != Place::kDataDirectory) continue;
    const std::string path = JoinPath(dir, f.name);
    if (!RecordFileExists(path)) {
      std::printf("%-12s missing\n", f.name.c_str());
      continue;
    }
    const FileDigest d = DigestRecordFile(path);
    std::printf("%-12s %9lld records  %016llx\n", f.name.c_str(),
                static_cast<long long>(d.records),
                static_cast<unsigned long long>(d.digest));
    all = (all ^ d.digest) * 0x100000001b3ull;
  }
  // The combined line has no record count, only the label "all" and the folded digest.
  std::printf("%-12s %26s%016llx\n", "all", "", static_cast<unsigned long long>(all));
}

// Filled by the audit subcommand; bill_date stays empty unless --bill-date is given.
struct AuditArgs {
  std::string dir, bill_date;
  bool skip_amounts = false, quiet = false;
};

// 0 when the directory keeps every invariant, 1 otherwise.
int RunAudit(const AuditArgs& a) {
  // Checked first, so a directory without a store fails rather than auditing as zero records with
  // no violations.
  RequireStore(a.dir);
  AuditOptions options;
  // --skip-amounts turns off the comparison of billing amounts with marked transactions; the help
  // text names AGER-mode data as its use.
  options.check_amounts = !a.skip_amounts;
  // The date is optional. When given, the audit also checks that no billing is dated after it, and
  // ParseDay enforces the 1980-2079 range that the parse-time check does not.
  if (!a.bill_date.empty()) options.bill_date = ParseDay(a.bill_date, "billing date");
  const AuditResult result = AuditDataDirectory(a.dir, options);
  // --quiet hides only the per-violation lines; the summary line and the exit status are
  // unchanged.
  if (!a.quiet) {
    for (const Violation& v : result.violations) {
      std::cout << v.check << ": " << v.text << "\n";
    }
  }
  std::cout << a.dir << ": " << result.fee_records << " fee and cost transactions, "
            << result.bill_records << " bill file records, " << result.violations.size()
            << (result.violations.size() == 1 ? " violation" : " violations") << "\n";
  return result.violations.empty() ? 0 : 1;
}

// Serves both forms of the ledes command: `check` names the file for --check, and the other fields
// drive the export.
struct LedesArgs {
  std::string dir, bill_date, client, output, law_firm_id, check;
  std::vector<std::string> invoices;
};

// A value of the suite's installation settings; "" when it is not set.
std::string HostSetting(const char* name) {
  // Opens the default settings file on every call and maps a value that cannot be read to "", so
  // an unset law firm id or partner list leaves the export option empty.
  cv::platform::FileSettingsStore store(cv::platform::DefaultSettingsPath());
  std::string value;
  if (!store.ReadValue(kHostKey, name, &value)) return "";
  return value;
}

// Export options come from the command line (invoices, or a billing date with an optional client)
// and from the settings (law firm id unless --law-firm-id is given, and the partner codes).
// ExportInvoices then builds the whole text in memory.
void RunLedesExport(const LedesArgs& a) {
  ledes::ExportOptions options;
  options.invoices = a.invoices;
  if (!a.bill_date.empty()) options.bill_date = ParseDay(a.bill_date, "billing date");
  options.client = a.client;
  options.law_firm_id = a.law_firm_id.empty() ? HostSetting(ledes::kLawFirmIdSetting)
                                              : a.law_firm_id;
  // Partner codes may be separated by commas, semicolons or whitespace. Both separators become
  // spaces before splitting on whitespace, so "AB, CD;EF" yields AB, CD and EF, and an unset
  // setting yields none.
  std::string partners = HostSetting(ledes::kPartnersSetting);
  for (char& c : partners) {
    if (c == ',' || c == ';') c = ' ';
  }
  std::istringstream codes(partners);
  for (std::string code; codes >> code;) options.partners.insert(code);

  const ledes::ExportResult result = ledes::ExportInvoices(a.dir, options);
  // Without -o, or with "-", the text goes to standard output with no summary line, so the output
  // is the LEDES file alone.
  if (a.output.empty() || a.output == "-") {
    std::cout << result.text << std::flush;
    return;
  }
  // Binary mode writes the line endings of result.text unchanged, and trunc replaces any existing
  // file.
  std::ofstream out(a.output, std::ios::binary | std::ios::trunc);
  out << result.text;
  // Closing before testing the stream catches a failed final flush as well as a failed open.
  out.close();
  if (!out) throw cv::Abort("Unable to write " + a.output + ".");
  std::cout << "Wrote " << result.invoices << (result.invoices == 1 ? " invoice" : " invoices")
            << " (" << result.line_items << " line items) to " << a.output << "\n";
}

// 0 when the file is a valid LEDES 1998B file, 1 otherwise.
int RunLedesCheck(const std::string& path) {
  // The file is read whole in binary mode, so CheckFile sees its exact bytes and line endings.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw cv::Abort("Unable to read " + path + ".");
  std::stringstream text;
  text << in.rdbuf();
  const ledes::CheckResult result = ledes::CheckFile(text.str());
  // Each fault is printed with the path and its line number, and the summary follows with singular
  // or plural words.
  for (const ledes::Fault& f : result.faults) {
    std::cout << path << ": line " << f.line << ": " << f.text << "\n";
  }
  std::cout << path << ": " << result.invoices
            << (result.invoices == 1 ? " invoice, " : " invoices, ") << result.line_items
            << (result.line_items == 1 ? " line item, " : " line items, ")
            << result.faults.size() << (result.faults.size() == 1 ? " fault" : " faults")
            << "\n";
  return result.faults.empty() ? 0 : 1;
}

void RunFiles() {
  // For each file the name, code, record length and folder are printed, then key 0 at bytes 1-4 as
  // auto-increment, then the catalogued keys numbered from 1.
  for (const SuiteFile& f : SuiteFiles()) {
    std::printf("%-12s %-2s %5d  %s\n", f.name.c_str(), f.code.c_str(),
                f.record_length,
                f.place == Place::kProgramDirectory ? "program folder" : "data folder");
    std::printf("    key 0: 1-4 auto-increment\n");
    for (size_t k = 0; k < f.keys.size(); ++k) {
      std::string segs;
      // Segment positions print as 1-based inclusive byte ranges: position 5 with length 8 prints
      // "5-12". Segments are joined by " + " and the key's total length follows in parentheses.
      for (const KeySegment& s : f.keys[k].segments) {
        segs += (segs.empty() ? "" : " + ") + std::to_string(s.position) + "-" +
                std::to_string(s.position + s.length - 1);
      }
      std::printf("    key %zu: %s (%d)%s%s\n", k + 1, segs.c_str(),
                  f.keys[k].length(),
                  f.keys[k].duplicates ? ", duplicates" : "",
                  f.keys[k].modifiable ? ", modifiable" : "");
    }
  }
}

void RunRules() {
  // A Markdown table with one row per rule matter.
  std::printf("| Matter | Rule | In the demo run |\n|---|---|---|\n");
  for (const RuleMatter& r : RuleMatters()) {
    std::printf("| %s | %s | %s |\n", r.Display().c_str(), r.rule.c_str(),
                r.expect.c_str());
  }
}

// --- settings ---------------------------------------------------------------

struct SettingsArgs {
  // An empty file means the default settings path; an empty key lets SettingKey choose by name.
  std::string file, key, name, value;
};

std::unique_ptr<cv::platform::FileSettingsStore> OpenSettings(const SettingsArgs& a) {
  // Each settings command opens its own store; the pointer owns it for the length of the command.
  return std::make_unique<cv::platform::FileSettingsStore>(
      a.file.empty() ? cv::platform::DefaultSettingsPath() : a.file);
}

// Case-insensitive equality of single bytes via std::tolower. The lengths are compared first,
// which also keeps std::equal within b; "physicalname" equals "PhysicalName".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The key of a value: the data directory alias for "PhysicalName" (in any
// letter case), the record manager's key for its values (Backend,
// PgConnection, LockLimit, BusyWaitMs) and the suite's own key for
// everything else, unless --key names one.
std::string SettingKey(const SettingsArgs& a) {
  // An explicit --key overrides the name-based choice entirely, even for PhysicalName.
  if (!a.key.empty()) return a.key;
  if (SameName(a.name, "PhysicalName")) return kAliasKey;
  // The record manager's own values.
  for (const char* name : {"Backend", "PgConnection", "LockLimit", "BusyWaitMs"}) {
    if (SameName(a.name, name)) return cv::kRecordManagerKey;
  }
  return kHostKey;
}

// The values whose meaning the suite fixes: their names as the programs
// spell them and the values they take.
struct KnownValue {
  // The spelling stored in the file, whatever case the user typed.
  const char* name;
  const char* key;
  std::vector<std::string> values;  // empty: a directory that exists
  // Appears in the error messages of CheckedSetting.
  const char* meaning;
};

// Built once, on first use. A name is checked only under the key listed beside it.
const std::vector<KnownValue>& KnownValues() {
  static const std::vector<KnownValue> known = {
      {"PhysicalName", kAliasKey, {}, "the data directory"},
      {"AutoRetainers", kHostKey, {"Y", "N"}, "automatic retainer billings"},
      {"NumericOrder", kHostKey, {"Y", "N"}, "cases listed in numeric order"},
      {"Backend", cv::kRecordManagerKey, {"sqlite", "postgres"}, "where the record files are kept"},
      {"EntryMode", kHostKey, {"C", "N", "S", "A"},
       "the lookup fields: client code, client name, case suffix, alternate identifier"},
  };
  return known;
}

// The name to store (a known name in its own spelling) after checking the
// value of a known name; throws std::invalid_argument when it will not do.
std::string CheckedSetting(const std::string& key, const std::string& name,
                           const std::string& value) {
  // Both keys pass through NormaliseKey before comparing, so spelling variants it removes still
  // match. A known name under a different key is not checked and is stored as typed.
  const std::string normal_key = cv::platform::SettingsData::NormaliseKey(key);
  for (const KnownValue& k : KnownValues()) {
    if (!SameName(name, k.name) ||
        !SameName(normal_key, cv::platform::SettingsData::NormaliseKey(k.key))) {
      continue;
    }
    // A value must be an existing directory. The error_code overload makes a failing lookup count
    // as "not a directory" instead of throwing.
    if (k.values.empty()) {
      std::error_code error;
      if (value.empty() || !std::filesystem::is_directory(value, error)) {
        throw std::invalid_argument(std::string(k.name) + " is " + k.meaning + ": \"" + value +
                                    "\" is not a directory that exists");
      }
      // Returns the catalogue spelling, so `set physicalname DIR` stores "PhysicalName".
      return k.name;
    }
    // Values compare case-sensitively: "y" for AutoRetainers fails with `AutoRetainers (automatic
    // retainer billings) takes Y, N, not "y"`.
    if (std::find(k.values.begin(), k.values.end(), value) == k.values.end()) {
      std::string allowed;
      for (const std::string& v : k.values) allowed += (allowed.empty() ? "" : ", ") + v;
      throw std::invalid_argument(std::string(k.name) + " (" + k.meaning + ") takes " + allowed +
                                  ", not \"" + value + "\"");
    }
    return k.name;
  }
  // A name the suite does not fix passes unchanged, with any value.
  return name;
}

// Aborts with the store's own reason when its file cannot be used.
void CheckUsable(cv::platform::FileSettingsStore& store) {
  std::string error;
  if (!store.Usable(&error)) {
    throw cv::Abort("The settings file " + store.path() + " cannot be used: " + error);
  }
}

void RunSettingsGet(const SettingsArgs& a) {
  auto store = OpenSettings(a);
  CheckUsable(*store);
  std::string value;
  // ReadValue failing for either the key or the name gives the same abort.
  if (!store->ReadValue(SettingKey(a), a.name, &value)) {
    throw cv::Abort("No key " + SettingKey(a) + " in " + store->path() + ".");
  }
  std::cout << value << "\n";
}

void RunSettingsSet(const SettingsArgs& a) {
  // The key is worked out once and used for both the check and the write. The value is checked
  // before the store is opened, so a rejected value never touches the file.
  const std::string key = SettingKey(a);
  const std::string name = CheckedSetting(key, a.name, a.value);
  auto store = OpenSettings(a);
  CheckUsable(*store);
  if (!store->WriteValue(key, name, a.value)) {
    throw cv::Abort("Unable to write " + name + " to " + store->path() + ": " +
                    store->last_error());
  }
}

void RunSettingsList(const SettingsArgs& a) {
  auto store = OpenSettings(a);
  CheckUsable(*store);
  // The file's text is read directly and parsed here. A file that cannot be opened leaves the text
  // empty, which FromJson then judges.
  std::ifstream in(store->path());
  std::stringstream text;
  if (in) text << in.rdbuf();
  cv::platform::SettingsData data;
  std::string error;
  if (!cv::platform::SettingsData::FromJson(text.str(), &data, &error)) {
    throw cv::Abort("The settings file " + store->path() + " cannot be read: " + error);
  }
  // Bad values are reported on standard error, but the listing still goes on.
  for (const std::string& bad : data.bad_values()) {
    std::cerr << "cvsuite: " << store->path() << ": " << bad << "; it is not used\n";
  }
  // The --key filter is normalised to match the form of key.path; with no --key, every key is
  // listed.
  const std::string only =
      a.key.empty() ? "" : cv::platform::SettingsData::NormaliseKey(a.key);
  for (const auto& key : data.keys()) {
    if (!only.empty() && key.path != only) continue;
    std::cout << key.path << "\n";
    for (const auto& [name, value] : key.values) {
      std::cout << "    " << name << " = " << value << "\n";
    }
  }
}

}  // namespace

// Each subcommand binds its options into its own Args struct. After parsing, exactly one Run
// function is called, and only audit and ledes --check return a status other than 0.
int main(int argc, char** argv) {
  CLI::App app{"Makes and inspects data directories of the Corvanta suite."};
  // A bare `cvsuite` is a parse error and exits 2.
  app.require_subcommand(1);

  InitArgs init;
  auto* init_cmd = app.add_subcommand(
      "init", "Create an empty data directory: every file with its keys, the "
              "header records, system options, billing terms and ledger control "
              "record; the templates and workstation names in the program folder");
  init_cmd->add_option("DIR", init.dir, "Data directory")->required();
  AddProgramDir(init_cmd, &init.program_dir);
  init_cmd->add_flag("--force", init.force,
                     "Replace the suite's files of a directory that has them");

  DemoArgs demo;
  auto* demo_cmd = app.add_subcommand(
      "demo", "Create a data directory holding a law office with a year of work "
              "and a matter for every billing rule");
  demo_cmd->add_option("DIR", demo.dir, "Data directory")->required();
  demo_cmd->add_option("--size", demo.size, "small, medium or large")
      ->check(CLI::IsMember({"small", "medium", "large"}));
  demo_cmd->add_option("--seed", demo.seed, "Seed; the same seed makes the same office");
  AddProgramDir(demo_cmd, &demo.program_dir);
  demo_cmd->add_flag("--force", demo.force,
                     "Replace the suite's files of a directory that has them");
  demo_cmd->add_flag("--spread-payments", demo.spread,
                     "System option CatXInv on: payments spread over billings");
  demo_cmd->add_flag("--quiet", demo.quiet, "No progress lines");

  ParamsArgs params;
  auto* params_cmd = app.add_subcommand(
      "params", "Write the run-parameter file of a billing run and print the run "
                "identifier to start the billing generator with");
  params_cmd->add_option("DIR", params.dir, "Data directory")->required();
  params_cmd->add_option("--bill-date", params.bill_date, "Billing date YYYY-MM-DD")
      ->required();
  params_cmd->add_option("--station", params.station,
                         "Workstation id (two characters); the file is RDQUIL<id>.00");
  params_cmd->add_option("--name", params.name,
                         "Base name of the parameter file (eight characters)");
  params_cmd->add_option("--from", params.from, "First matter: CLIENT or CLIENT-SUFFIX");
  params_cmd->add_option("--to", params.to,
                         "Last matter: CLIENT (all its cases) or CLIENT-SUFFIX; "
                         "default: every matter");
  params_cmd->add_option("--list", params.list, "A list run over this list file");
  params_cmd->add_option("--tran-from", params.tran_from, "First transaction date");
  params_cmd->add_option("--tran-to", params.tran_to, "Last transaction date");
  params_cmd->add_option("--bcc", params.bcc,
                         "Bill cycle codes to bill; a leading - excludes them");
  params_cmd->add_option("--types", params.types,
                         "Types to bill: digits 1 fees, 2 direct costs, 3 indirect "
                         "costs, 4 finance charges, 5 retainers; or AGER; default all");
  params_cmd->add_option("--resp-atty", params.resp, "Responsible attorney code");
  params_cmd->add_option("--client-atty", params.cca, "Client attorney code");
  params_cmd->add_option("--group", params.group, "Grouping code, e.g. LT or A*");
  params_cmd->add_option("--printer", params.printer, "Print the report on this printer");
  params_cmd->add_option("--report-file", params.report_file,
                         "Write the report to this file (default billing.txt)");
  params_cmd->add_option("--page-length", params.page_length, "Lines per page");
  params_cmd->add_option("--print-size", params.print_size,
                         "R portrait 12 point, C landscape 10 point");

  ListArgs list;
  auto* list_cmd = app.add_subcommand(
      "list", "Write the list file of a list run. A name ending in C lists "
              "CLIENT-SUFFIX or CLIENT+ (all cases), in S case suffixes, otherwise "
              "alternate identifiers. An entry may carry its own dates: "
              "ID@BILL or ID@BILL:FROM:TO");
  list_cmd->add_option("DIR", list.dir, "Data directory")->required();
  list_cmd->add_option("NAME", list.name, "Name of the list file")->required();
  list_cmd->add_option("ENTRY", list.entries, "Matters")->required();
  list_cmd->add_option("--bill-date", list.bill_date, "Billing date")->required();
  list_cmd->add_option("--tran-from", list.tran_from, "First transaction date")
      ->required();
  list_cmd->add_option("--tran-to", list.tran_to, "Last transaction date")->required();

  std::string digest_dir;
  auto* digest_cmd = app.add_subcommand(
      "digest", "Print the record count and a digest of every file of a data directory");
  digest_cmd->add_option("DIR", digest_dir, "Data directory")->required();

  AuditArgs audit;
  auto* audit_cmd = app.add_subcommand(
      "audit", "Check the invariants a billing run keeps on a data directory: "
               "invoices of marked transactions, billing amounts, unique invoice and "
               "sequence numbers, the number headers, applications and paid marks; "
               "exit status 1 when one is broken");
  audit_cmd->add_option("DIR", audit.dir, "Data directory")->required();
  // The parse-time check only tests the date format, so a malformed date exits 2. A year outside
  // 1980-2079 passes here and fails later in ParseDay with status 1.
  audit_cmd
      ->add_option("--bill-date", audit.bill_date,
                   "Also check that no billing is dated after this day (YYYY-MM-DD)")
      ->check([](const std::string& text) {
        Day d;
        return Day::Parse(text, &d) ? std::string() : "not a date YYYY-MM-DD: " + text;
      });
  audit_cmd->add_flag("--skip-amounts", audit.skip_amounts,
                      "Do not compare billing amounts with the marked transactions "
                      "(for data billed in AGER mode)");
  audit_cmd->add_flag("--quiet", audit.quiet, "Print only the summary line");

  LedesArgs ledes_args;
  auto* ledes_cmd = app.add_subcommand(
      "ledes", "Write the LEDES 1998B e-billing file of billed invoices (by invoice "
               "number, or every billing of a billing date), or check a LEDES 1998B "
               "file (--check), naming each fault with its line");
  ledes_cmd->add_option("DIR", ledes_args.dir, "Data directory");
  // --invoice takes one or more numbers after it.
  auto* invoice_opt = ledes_cmd->add_option("--invoice", ledes_args.invoices,
                                            "Invoice numbers to write")
                          ->expected(1, -1);
  // --bill-date and --invoice exclude each other, and --client is only accepted with --bill-date.
  auto* ledes_date_opt =
      ledes_cmd
          ->add_option("--bill-date", ledes_args.bill_date,
                       "Every billing dated this day (YYYY-MM-DD)")
          ->excludes(invoice_opt);
  ledes_cmd->add_option("--client", ledes_args.client, "Only the billings of this client")
      ->needs(ledes_date_opt);
  ledes_cmd->add_option("-o,--output", ledes_args.output,
                        "File to write (default: standard output)");
  ledes_cmd->add_option("--law-firm-id", ledes_args.law_firm_id,
                        std::string("LAW_FIRM_ID of every line (default: the setting ") +
                            ledes::kLawFirmIdSetting + ")");
  auto* check_opt = ledes_cmd->add_option("--check", ledes_args.check,
                                          "Check this LEDES 1998B file instead; exit "
                                          "status 1 when it has a fault");
  // Runs once the ledes subcommand is parsed, and its CLI11 errors exit 2. --check stands alone;
  // otherwise DIR, optional in its declaration only so that --check works, is required, along with
  // one selection.
  ledes_cmd->final_callback([&ledes_args, check_opt] {
    if (*check_opt) {
      if (!ledes_args.dir.empty() || !ledes_args.invoices.empty() ||
          !ledes_args.bill_date.empty() || !ledes_args.output.empty()) {
        throw CLI::ValidationError("--check", "checks a file: give it alone");
      }
      return;
    }
    if (ledes_args.dir.empty()) throw CLI::RequiredError("DIR");
    if (ledes_args.invoices.empty() && ledes_args.bill_date.empty()) {
      throw CLI::ValidationError("ledes", "give --invoice N... or --bill-date D");
    }
  });

  auto* rules_cmd = app.add_subcommand(
      "rules", "Print the demo office's rule matters: which matter shows which "
               "billing rule");

  auto* files_cmd = app.add_subcommand(
      "files", "Print the suite's files with their record lengths and keys");

  SettingsArgs settings;
  auto* settings_cmd = app.add_subcommand(
      "settings", "Read and write installation settings (PhysicalName of the data "
                  "alias CVWIN; AutoRetainers, EntryMode ... of the suite)");
  // `cvsuite settings` without get, set or list is a parse error.
  settings_cmd->require_subcommand(1);
  settings_cmd->add_option("--file", settings.file,
                           "Settings file (default $CV_SETTINGS_FILE or "
                           "~/.config/corvanta/settings.json)");
  settings_cmd->add_option("--key", settings.key,
                           "Registry key; default the alias key for PhysicalName, "
                           "\\Software\\Halvard\\Corvanta\\Host otherwise");
  auto* get_cmd = settings_cmd->add_subcommand("get", "Print one value");
  get_cmd->add_option("NAME", settings.name, "Value name")->required();
  auto* set_cmd = settings_cmd->add_subcommand("set", "Store one value");
  set_cmd->add_option("NAME", settings.name, "Value name")->required();
  set_cmd->add_option("VALUE", settings.value, "Value")->required();
  auto* list_settings_cmd =
      settings_cmd->add_subcommand("list", "Print every key and value");
  // --file and --key may follow the verb.
  for (CLI::App* verb : {get_cmd, set_cmd, list_settings_cmd}) verb->fallthrough();

  try {
    // CLI11 reports help and version requests as ParseErrors too, which is why the code is mapped
    // rather than always being 2.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version exit 0; a command line that cannot be used exits 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  int status = 0;
  // ledes --check is tested before the export branch, because both share the ledes subcommand.
  try {
    if (*init_cmd) RunInit(init);
    else if (*demo_cmd) RunDemo(demo);
    else if (*params_cmd) RunParams(params);
    else if (*list_cmd) RunList(list);
    else if (*digest_cmd) RunDigest(digest_dir);
    else if (*audit_cmd) status = RunAudit(audit);
    else if (*ledes_cmd && !ledes_args.check.empty()) status = RunLedesCheck(ledes_args.check);
    else if (*ledes_cmd) RunLedesExport(ledes_args);
    else if (*files_cmd) RunFiles();
    else if (*rules_cmd) RunRules();
    else if (*get_cmd) RunSettingsGet(settings);
    else if (*set_cmd) RunSettingsSet(settings);
    else if (*list_settings_cmd) RunSettingsList(settings);
  } catch (const cv::Abort& e) {
    // Carriage returns in an abort message become newlines, so a multi-line reason prints as
    // separate lines.
    std::string text = e.message();
    for (char& c : text) {
      if (c == '\r') c = '\n';
    }
    std::cerr << "cvsuite: " << text << "\n";
    status = 1;
  } catch (const std::exception& e) {
    std::cerr << "cvsuite: " << e.what() << "\n";
    status = 1;
  }
  // Runs after every command that got past parsing, whether it succeeded or threw, before the
  // status is returned.
  StopStore();
  return status;
}
