/*
 * Turns run parameters into the fixed-length parameter record and the list records that the
 * billing generator reads, then writes them into an office's data directory through the record
 * store. Values are checked and the record is built before anything is written, so a bad value
 * leaves the directory untouched. MatterCode normalizes typed matter codes both for the range
 * fields and for case lists. RunIdentifier gives the string that is passed on once the file is
 * written.
 */
#include "run_params.h"

#include <stdexcept>

#include "demo_office.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite {

namespace {

// Throws with the value and its limit in the message; sizes are byte counts of the string.
void Fits(std::string_view what, std::string_view value, size_t size) {
  if (value.size() > size) {
    throw std::invalid_argument(std::string(what) + " \"" + std::string(value) +
                                "\" is longer than " + std::to_string(size) +
                                " characters");
  }
}

}  // namespace

std::string MatterCode(std::string_view text, bool range_end) {
  const std::string t = Trim(text);
  const size_t dash = t.find('-');
  // Without a dash, seven characters is the most a client code can have, so a longer text can only
  // be a whole stored code.
  if (dash == std::string::npos && t.size() > 7) {
    // A matter code written out: client code and suffix as stored.
    Fits("matter code", t, 20);
    return t;
  }
  std::string client = dash == std::string::npos ? t : t.substr(0, dash);
  if (client.empty()) throw std::invalid_argument("no client code in \"" + t + "\"");
  Fits("client code", client, 7);
  if (dash == std::string::npos) {
    // For a range end the client code is padded to seven and followed by seven Z's, so "ABC0001"
    // gives "ABC0001ZZZZZZZ"; a range start keeps the bare code.
    return range_end ? LeftJustify(client, 7) + "ZZZZZZZ" : client;
  }
  const std::string suffix = t.substr(dash + 1);
  if (suffix.empty()) throw std::invalid_argument("no case suffix in \"" + t + "\"");
  Fits("case suffix", suffix, 7);
  // "ABC0001-12" gives "ABC0001" followed by "     12", fourteen characters in all.
  return LeftJustify(client, 7) + RightJustify(suffix, 7);
}

// range_start stays empty, so RunParametersRecord skips its start-before-end check.
RunParameters DemoRunParameters(const std::string& report_file) {
  const DemoRun run = DemoRunDates();
  RunParameters p;
  p.bill_date = run.bill_date;
  p.range_end = run.range_end;
  p.tran_from = run.tran_from;
  p.tran_to = run.tran_to;
  p.report_file = report_file;
  return p;
}

std::string RunParametersRecord(const RunParameters& p) {
  if (p.name.size() != 8) {
    throw std::invalid_argument("the parameter file's base name \"" + p.name +
                                "\" must have eight characters");
  }
  // What cannot be billed is refused here rather than found by the run.
  if (p.tran_from && p.tran_to && *p.tran_from > *p.tran_to) {
    throw std::invalid_argument("the first transaction date " + p.tran_from->Iso() +
                                " lies after the last " + p.tran_to->Iso());
  }
  // Matter codes are compared as stored strings, padding included; the check is skipped for list
  // runs and when no start is given.
  if (p.list_name.empty() && !p.range_start.empty() && p.range_end < p.range_start) {
    throw std::invalid_argument("the range of matters ends (" + Trim(p.range_end) +
                                ") before it starts (" + Trim(p.range_start) + ")");
  }
  RecordText r(params::kLength);
  r.Text(params::ReportCode, "BG");
  const bool list_run = !p.list_name.empty();
  r.Text(params::RangeOrList, list_run ? "L" : "R");
  const bool printer = !p.printer.empty();
  if (printer && !p.report_file.empty()) {
    throw std::invalid_argument("give a printer or a report file, not both");
  }
  if (!printer && p.report_file.empty()) {
    throw std::invalid_argument("give a printer or a report file");
  }
  // The file number is 255 for a printer and 1 for a report file, right-justified in three
  // characters.
  r.Text(params::FileNumberPP, printer ? "255" : "  1");
  if (printer) {
    Fits("printer name", p.printer, 84);
    // A printer name of up to 84 characters is split: the first 42 go in PrintFileName and the
    // rest in PrintFileNameS. A report file uses PrintFileNameS alone.
    r.Text(params::PrintFileName, p.printer.substr(0, 42));
    r.Text(params::PrintFileNameS, p.printer.size() > 42 ? p.printer.substr(42) : "");
  } else {
    Fits("report file name", p.report_file, 42);
    r.Text(params::PrintFileNameS, p.report_file);
  }
  // Any letter is written here; only CheckChoices limits it to R or C.
  r.Text(params::PrintSize, std::string(1, p.print_size));
  if (p.page_length < 1 || p.page_length > 999) {
    throw std::invalid_argument("page length must lie between 1 and 999");
  }
  // Right-justified, so 66 is stored as " 66".
  r.Right(params::PageLength, std::to_string(p.page_length));
  Fits("responsible attorney", p.responsible_attorney, 4);
  Fits("client attorney", p.client_attorney, 4);
  r.Text(params::Ra1, p.responsible_attorney).Text(params::CCA, p.client_attorney);
  if (list_run) {
    Fits("list name", p.list_name, 20);
    r.Text(params::BeginID, p.list_name);
  } else {
    Fits("first matter", p.range_start, 20);
    Fits("last matter", p.range_end, 20);
    r.Text(params::BeginID, p.range_start).Text(params::EndingID, p.range_end);
  }
  // An absent date leaves its field blank.
  if (p.tran_from) r.Date(params::StartTranDate, *p.tran_from);
  if (p.tran_to) r.Date(params::EndTranDate, *p.tran_to);
  Fits("bill cycle codes", p.bill_cycle_codes, 12);
  r.Text(params::BCC, p.bill_cycle_codes);
  Fits("types to bill", p.types, 6);
  r.Text(params::StatusCodes, p.types);
  // The grouping code travels in the first two characters of the start
  // billing date.
  Fits("grouping code", p.group, 2);
  r.Text(params::StartBillDate, p.group);
  return r.release();
}

void CheckChoices(const RunParameters& p) {
  if (p.types != "AGER" && !p.types.empty()) {
    for (size_t i = 0; i < p.types.size(); ++i) {
      // find returns the first occurrence, so a repeated digit is caught at its second place: for
      // "11", i = 1 finds 0.
      if (p.types[i] < '1' || p.types[i] > '5' || p.types.find(p.types[i]) != i) {
        throw std::invalid_argument("types to bill \"" + p.types +
                                    "\": give digits 1-5, each once, or AGER");
      }
    }
  }
  if (p.print_size != 'R' && p.print_size != 'C') {
    throw std::invalid_argument(std::string("print size \"") + p.print_size +
                                "\": give R (portrait) or C (landscape)");
  }
}

std::string RunIdentifier(const RunParameters& p) {
  // FileDate needs a bill date in 1980-2079.
  std::string id = p.bill_date.FileDate() + p.name;
  for (char& c : id) {
    if (c == ' ') c = '\x84';
  }
  return id;
}

std::string WriteRunParameters(const std::string& data_dir,
                               const RunParameters& p) {
  // Building the record first means a value that does not fit throws before the data directory is
  // examined or changed.
  const std::string record = RunParametersRecord(p);
  if (const std::string problem = RecordStoreProblem(data_dir); !problem.empty()) {
    throw std::invalid_argument(problem + ": not an office");
  }
  if (!RecordFileExists(JoinPath(data_dir, kCaseFile))) {
    throw std::invalid_argument(data_dir + " holds no case file (" + std::string(kCaseFile) +
                                "): not an office");
  }
  // A list run needs its list file to be written beforehand, for example by WriteListFile.
  if (!p.list_name.empty() && !RecordFileExists(JoinPath(data_dir, Trim(p.list_name)))) {
    throw std::invalid_argument("no list file " + Trim(p.list_name) + " in " + data_dir +
                                " (cvsuite list makes one)");
  }
  const SuiteFile* file = FindSuiteFile(kRunParamsFile);
  const std::string path = JoinPath(data_dir, p.name + ".00");
  // replace lets a rerun with the same name overwrite the previous parameter file.
  CreateSuiteFile(path, *file, /*replace=*/true);
  InsertRecords(path, {record});
  return RunIdentifier(p);
}

char ListKind(std::string_view list_name) {
  const std::string name = Trim(list_name);
  // Only the last character of the trimmed name counts, so "MAY.C" is a 'C' list.
  if (!name.empty() && name.back() == 'C') return 'C';
  if (!name.empty() && name.back() == 'S') return 'S';
  return 'A';
}

std::string ListRecord(char kind, const ListEntry& e) {
  std::string id;
  const std::string typed = Trim(e.id);
  if (kind == 'C') {
    if (!typed.empty() && typed.back() == '+') {
      // Every case of the client: "+" as the fourteenth character.
      const std::string client = typed.substr(0, typed.size() - 1);
      if (client.empty()) throw std::invalid_argument("no client code before +");
      Fits("client code", client, 7);
      // Padding the client code to 13 puts "+" at the fourteenth character, where a matter code's
      // suffix ends: "XYZ0001+" gives "XYZ0001      +".
      id = LeftJustify(client, 13) + "+";
    } else {
      // The dash is required here because MatterCode alone would accept a bare client code.
      if (typed.find('-') == std::string::npos) {
        throw std::invalid_argument("\"" + typed +
                                    "\": write CLIENT-SUFFIX or CLIENT+");
      }
      id = MatterCode(typed);
    }
  } else if (kind == 'S') {
    Fits("case suffix", typed, 7);
    id = typed;
  } else {
    Fits("alternate identifier", typed, 20);
    id = typed;
  }
  // All three dates are written, so every entry needs dates in 1980-2079.
  RecordText r(listfile::kLength);
  r.Text(listfile::Identifier, id);
  r.Date(listfile::BillDate, e.bill_date);
  r.Date(listfile::StartTranDate, e.tran_from);
  r.Date(listfile::EndTranDate, e.tran_to);
  return r.release();
}

void WriteListFile(const std::string& data_dir, const std::string& list_name,
                   const std::vector<ListEntry>& entries) {
  const std::string name = Trim(list_name);
  if (name.empty()) throw std::invalid_argument("no list name");
  const char kind = ListKind(name);
  std::vector<std::string> records;
  // Every record is built before the file is created, so a bad entry throws without replacing an
  // earlier list; an empty list of entries gives an empty file.
  for (const ListEntry& e : entries) records.push_back(ListRecord(kind, e));
  const SuiteFile* file = FindSuiteFile(kListFile);
  const std::string path = JoinPath(data_dir, name);
  CreateSuiteFile(path, *file, /*replace=*/true);
  InsertRecords(path, records);
}

}  // namespace cv::suite
