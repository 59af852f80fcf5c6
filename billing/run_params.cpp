/*
 * Turns the one-record run-parameter file into the run's settings and status-window labels, then
 * removes the file. ReadRunParameters opens the file with the layout catalogue forced on and
 * parses the record through ReadParameterRecord. It closes and deletes the file on both the
 * failure and success paths. Only after that does it derive the billed types, grouping filter and
 * attorney filter from fields held back as raw text. An attorney filter runs the sort utility over
 * the case file into a work file named from the run id, while ReadListFile and AttorneyName serve
 * list runs and the attorney labels.
 */
#include "run_params.h"

#include <string>
#include <vector>

#include "fixed_text.h"
#include "platform/files.h"
#include "records/abort.h"
#include "records/cvw_sort.h"
#include "records/date_time.h"
#include "records/dates.h"
#include "records/file_codes.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Left;
using fixed_text::Trim;

bool IsBlank(const std::string& text) { return Trim(text).empty(); }

// Pads the slice to the field's full length, so a field at the end of a short record still has its
// fixed width; PrintSize's [0] therefore always exists.
std::string FieldText(const std::string& record, run_params::FieldPos f) {
  std::string value = Chars(record, static_cast<size_t>(f.position), static_cast<size_t>(f.length));
  value.resize(static_cast<size_t>(f.length), ' ');
  return value;
}

// The name without its file code (";RD"), as the file service knows it.
std::string WithoutFileCode(const std::string& name) {
  // "NAME;RD" gives "NAME"; a name with no ';' is used whole.
  const size_t semi = name.rfind(';');
  return semi == std::string::npos ? name : name.substr(0, semi);
}

// Step 12: the file is closed and deleted whatever happened before.
// Deletion errors are ignored.
void CloseAndDeleteParamFile(const std::string& ParamFile, bool failing) {
  try {
    if (IsFileOpen(kRunParamsFileNumber)) CloseRecordFile(kRunParamsFileNumber);
  } catch (const Abort&) {
    // A failure already on its way is the one to report.
    if (!failing) throw;
  }
  const std::string name = WithoutFileCode(ParamFile);
  platform::FileService& files = platform::Files();
  // Deletes only a file that exists, so a file already gone is no error.
  if (files.Exists(name)) files.Delete(name);
}

// One billed type: the digit looked for in the status codes, the letter added to TypesToBill, its
// report text and the status label enabled for it.
struct TypeRow {
  char digit;
  char letter;
  const char* text;
  StatusLabel label;
};

// The row order fixes the order of TypesToBill and TypesText, whatever order the digits have in
// the status codes.
constexpr TypeRow kTypeRows[] = {
    {'1', kTypeFees, "fees, ", StatusLabel::LabelFees},
    {'2', kTypeDirectCosts, "direct costs, ", StatusLabel::LabelDirectCosts},
    {'3', kTypeIndirectCosts, "indirect costs, ", StatusLabel::LabelIndirectCosts},
    {'4', kTypeFinanceCharges, "finance charges, ", StatusLabel::LabelFinanceCharge},
    {'5', kTypeRetainers, "retainers, ", StatusLabel::LabelRetainer},
};

// Steps 2 to 11: the fields of the first record.
void ReadParameterRecord(const std::string& ParamFile, RunParameters& params,
                         RunParametersView& view, std::string& StatusCodes,
                         std::string& StartBillDate) {
  namespace f = run_params;
  const std::string name = WithoutFileCode(ParamFile);
  const int length = GetRecordLength(kRunParamsFileNumber);
  // Checked before any field is sliced, so every field read lies inside the record.
  if (length < f::kMinimumRecordLength) {
    throw Abort("The run parameter file " + name + " is too short: its records hold " +
                std::to_string(length) + " characters, the run parameters need " +
                std::to_string(f::kMinimumRecordLength) + ".");
  }
  TCVFileStructure* structure = FileStructure(kRunParamsFileNumber);
  TDynCharArr own_buffer(static_cast<size_t>(length), ' ');
  bool at_end = false;
  // With a file structure the record lands in the structure's buffer with its fields unpacked;
  // otherwise it lands in a local buffer of the record length.
  if (structure) {
    structure->SetAutoUnpack(true);
    structure->ReadFirst();
    at_end = structure->AtEnd();
  } else {
    ReadFirst(kRunParamsFileNumber, own_buffer, at_end);
  }
  if (at_end) {
    throw Abort("The run parameter file " + name + " holds no run parameters.");
  }
  const std::string record = structure ? structure->Buffer() : own_buffer;

  params.ListRun = FieldText(record, f::RangeOrList) == "L";
  params.PrintToPrinter = FieldText(record, f::FileNumberPP) == "255";
  if (params.PrintToPrinter) {
    // A printer name spans both 42-character name fields and is trimmed after they are joined; a
    // report file takes only the second field.
    params.ReportPrinter =
        Trim(FieldText(record, f::PrintFileName) + FieldText(record, f::PrintFileNameS));
    view.SetLabelText(StatusLabel::Label3, "Printing on " + params.ReportPrinter);
  } else {
    params.ReportFileName = Trim(FieldText(record, f::PrintFileNameS));
    view.SetLabelText(StatusLabel::Label3, "Printing to file " + params.ReportFileName);
  }
  params.PrintSize = FieldText(record, f::PrintSize)[0];
  // A bad page length throws here, after label 3 has its text but before it is repainted.
  params.PageLength = ParsePageLength(FieldText(record, f::PageLength));
  view.RepaintLabel(StatusLabel::Label3);

  params.ResponsibleAttorney = Left(FieldText(record, f::Ra1), 4);
  params.ClientAttorney = Left(FieldText(record, f::CCA), 4);
  params.BeginID = FieldText(record, f::BeginID);
  // The dates and the range are taken only for a range run; a list run leaves these fields
  // untouched here.
  if (!params.ListRun) {
    params.StartTranDate = FieldText(record, f::StartTranDate);
    params.EndTranDate = FieldText(record, f::EndTranDate);
    params.EndTranDateText = FileDateToShortDisplay(params.EndTranDate, false);
    params.RangeStart = Trim(params.BeginID);
    params.RangeEnd = Trim(FieldText(record, f::EndingID));
  }
  ApplyBillCycleCodes(FieldText(record, f::BCC), params);
  // The status codes and StartBillDate go back raw; the caller applies them after the file is
  // deleted.
  StatusCodes = FieldText(record, f::StatusCodes);
  StartBillDate = FieldText(record, f::StartBillDate);
}

// Restores the layout catalogue switch when the open is done.
class CatalogueSwitch {
 public:
  // Saves the global switch and sets it; the destructor puts it back even when the open throws.
  // Copying is deleted so the restore runs once.
  explicit CatalogueSwitch(bool on) : saved_(RecordSettings().UseLayoutCatalogue) {
    RecordSettings().UseLayoutCatalogue = on;
  }
  ~CatalogueSwitch() { RecordSettings().UseLayoutCatalogue = saved_; }
  CatalogueSwitch(const CatalogueSwitch&) = delete;
  CatalogueSwitch& operator=(const CatalogueSwitch&) = delete;

 private:
  bool saved_;
};

}  // namespace

int ParsePageLength(const std::string& text) {
  // A decimal number with an optional sign, as the field allows three
  // characters; a report needs at least one line per page.
  const std::string t = Trim(text);
  // Allows one leading sign before the digits.
  const size_t first_digit = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // At most nine characters, so std::stoi never meets a value beyond int range. " 60" gives 60;
  // "+" alone, "6x" or blanks give 0, and "-5" gives -5, all of which are refused.
  bool number = first_digit < t.size() && t.size() <= 9;
  for (size_t i = first_digit; number && i < t.size(); ++i) {
    number = t[i] >= '0' && t[i] <= '9';
  }
  const int value = number ? std::stoi(t) : 0;
  if (value < 1) {
    throw ConvertError("The page length of the run parameters ('" + t +
                       "') is not a whole number of lines.");
  }
  return value;
}

void ApplyTypesToBill(const std::string& StatusCodes, RunParameters& params,
                      RunParametersView& view) {
  std::string s = Trim(StatusCodes);
  // Empty or "0" bills all five types.
  if (s.empty() || s == "0") s = "12345";
  params.TypesToBill.clear();
  params.TypesText.clear();
  // "AGER" anywhere bills every type but leaves TypesText empty.
  params.AgerMode = s.find("AGER") != std::string::npos;
  // For example, "31" gives TypesToBill "fi" and TypesText "fees, indirect costs, ", which is
  // trimmed and cut to "fees, indirect costs".
  for (const TypeRow& row : kTypeRows) {
    const bool billed = params.AgerMode || s.find(row.digit) != std::string::npos;
    if (billed) {
      params.TypesToBill += row.letter;
      if (!params.AgerMode) params.TypesText += row.text;
    }
    view.SetLabelEnabled(row.label, billed);
  }
  params.TypesText = Trim(params.TypesText);
  if (!params.TypesText.empty()) params.TypesText.pop_back();  // the last comma
}

void ApplyBillCycleCodes(const std::string& BCC, RunParameters& params) {
  params.BccList = Trim(BCC);
  params.BccExclude = false;
  // The text is trimmed first, so " -AB " sets BccExclude with list "AB"; a lone "-" sets it with
  // an empty list.
  if (!params.BccList.empty() && params.BccList[0] == '-') {
    params.BccExclude = true;
    params.BccList.erase(0, 1);
  }
}

void ApplyGroupingCode(const std::string& StartBillDate, RunParameters& params) {
  // Takes the first two characters; Left pads to two, so index 1 is always valid. "K*" turns on
  // prefix matching on 'K', and two blanks turn the filter off.
  params.GroupCodeFilter = Left(Chars(StartBillDate, 1, 2), 2);
  params.GroupFilterOn = !IsBlank(params.GroupCodeFilter);
  params.GroupPrefixMatch = false;
  params.GroupPrefix = ' ';
  if (params.GroupFilterOn && params.GroupCodeFilter[1] == '*') {
    params.GroupPrefixMatch = true;
    params.GroupPrefix = params.GroupCodeFilter[0];
  }
}

void ReadRunParameters(const std::string& ParamFile, const std::string& DataDir,
                       const std::string& RunId, RunParameters& params,
                       RunParametersView& view) {
  {
    // The layout code gives the structure its fields; an open failure
    // leaves the file alone.
    CatalogueSwitch catalogue(true);
    OpenRecordFile(kRunParamsFileNumber, ParamFile);
  }
  std::string StatusCodes;
  std::string StartBillDate;
  // The open stays outside the try, so a failed open deletes nothing. A read failure closes and
  // deletes with failing set, so a close error cannot hide it, and the original failure is then
  // raised again.
  try {
    ReadParameterRecord(ParamFile, params, view, StatusCodes, StartBillDate);
  } catch (...) {
    CloseAndDeleteParamFile(ParamFile, true);
    throw;
  }
  CloseAndDeleteParamFile(ParamFile, false);

  // These run only after the file is gone, from the raw texts kept by the read.
  ApplyTypesToBill(StatusCodes, params, view);
  ApplyGroupingCode(StartBillDate, params);

  const bool responsible = !IsBlank(params.ResponsibleAttorney);
  const bool client = !IsBlank(params.ClientAttorney);
  if (responsible || client) {
    // Characters 7 to 14 of RunId give the base name of the work file in the data directory.
    const std::string base = Chars(RunId, 7, 8);
    params.CaseFileName = DataDir + "\\" + "YCase.Cf";
    params.AttorneyOrderFile = DataDir + "\\" + base + ".AO";
    BuildAttorneyOrder(params.CaseFileName, params.AttorneyOrderFile, params);
    view.SetLabelText(StatusLabel::Label8,
                      "Client Attorney:  " +
                          (client ? AttorneyName(params.ClientAttorney) : "All"));
    view.SetLabelText(StatusLabel::Label9,
                      "Responsible Attorney:  " +
                          (responsible ? AttorneyName(params.ResponsibleAttorney)
                                       : "All"));
  } else {
    view.SetLabelText(StatusLabel::Label8, "Client Attorney:  All");
    view.SetLabelText(StatusLabel::Label9, "Responsible Attorney:  All");
  }
}

// Always selects the matter range on the 14 characters from position 5 of the case record, and
// adds one row per non-blank attorney code. More than one row means an attorney filter, and only
// then is the sort run, keyed on the same 14 characters.
void BuildAttorneyOrder(const std::string& CaseFileName,
                        const std::string& AttorneyOrderFile,
                        RunParameters& params) {
  TSortTexts action, select_type, select_position, select_length, low, high;
  TSortTexts key_type, key_position, key_length;
  int rows = 0;
  auto row = [&](const char* position, const char* length, const std::string& lo,
                 const std::string& hi) {
    action[rows] = "I";
    select_type[rows] = "N";
    select_position[rows] = position;
    select_length[rows] = length;
    low[rows] = lo;
    high[rows] = hi;
    ++rows;
  };
  // The case records of the range, by client code and case suffix.
  row("5", "14", Left(params.RangeStart, 14), Left(params.RangeEnd, 14));
  if (!IsBlank(params.ResponsibleAttorney)) {
    row("92", "4", params.ResponsibleAttorney, params.ResponsibleAttorney);  // RespAtty1
  }
  if (!IsBlank(params.ClientAttorney)) {
    row("140", "4", params.ClientAttorney, params.ClientAttorney);  // CCACode
  }
  key_type[0] = "N";
  key_position[0] = "5";
  key_length[0] = "14";
  params.AttorneyFilter = rows > 1;
  if (params.AttorneyFilter) {
    CvwSort(CaseFileName, AttorneyOrderFile, action, select_type, select_position,
            select_length, low, high, key_type, key_position, key_length);
  }
}

std::string AttorneyName(const std::string& code) {
  // The name takes 35 characters from position 12 of the employee record: 15 of first name, then
  // 20 of last name, kept with its trailing blanks.
  TDynCharArr record(74, ' ');
  bool at_end = false;
  if (!ReadByKey(kEmployeeFile, Left(code, 4), record, at_end, kSearchEqual)) {
    return code;
  }
  const std::string n = Left(Chars(record, 12, 35), 35);
  const std::string first = n.substr(0, 15);
  if (IsBlank(first)) return Trim(n);
  return Trim(first) + " " + n.substr(15, 20);
}

std::vector<std::string> ReadListFile(int file, const std::string& list_file, int key) {
  std::vector<std::string> matters;
  OpenRecordFile(file, list_file);
  if (const int length = GetRecordLength(file); length < kListRecordLength) {
    // Shorter records would put the dates of an entry where its matter
    // code belongs.
    CloseRecordFile(file);
    throw Abort("The list file " + WithoutFileCode(list_file) + " is too short: its records hold " +
                std::to_string(length) + " characters, a list entry needs " +
                std::to_string(kListRecordLength) + ".");
  }
  // The first read happens only when the file has records, and the next one only while more
  // remain, so the loop ends after count entries or at the file's end.
  int32_t count = GetRecordCount(file);
  TDynCharArr entry_record(static_cast<size_t>(GetRecordLength(file)), '\0');
  TDynCharArr case_record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
  bool at_end = false;
  if (count > 0) ReadFirst(file, entry_record, at_end);
  for (int32_t n = 0; n < count && !at_end; ++n) {
    const std::string rec(entry_record);
    // The transaction dates at 37 come first and the billing date from 31 follows, so the entry's
    // positions 21-26 and 27-32 hold the two transaction dates.
    const std::string dates = Chars(rec, 37, 12) + Chars(rec, 31, 6);
    const size_t first_new = matters.size();
    // Every branch pads the code to 20 characters: 14 plus a marker and five blanks, 14 plus six
    // blanks, 7 plus 13 blanks, or 20 as read. This is what places the dates at position 21.
    if (key == 1 && Chars(rec, 18, 1) == "+") {
      // Every case of the client: the first marked "+", the others "^".
      const std::string client = Chars(rec, 5, 7);
      bool end = false;
      // Reads the case file from the client's first key and stops at the first case of another
      // client.
      bool found = ReadByKey(kCaseFile, client, case_record, end, kSearchGreaterOrEqual);
      char marker = '+';
      while (found && !end && Chars(case_record, 5, 7) == client) {
        matters.push_back(Chars(case_record, 5, 14) + marker + "     " + dates);
        marker = '^';
        ReadNext(kCaseFile, case_record, end);
      }
    } else if (key == 1) {
      matters.push_back(Chars(rec, 5, 14) + "      " + dates);
    } else if (key == 2) {
      matters.push_back(Chars(rec, 5, 7) + std::string(13, ' ') + dates);
    } else {
      matters.push_back(Chars(rec, 5, 20) + dates);
    }
    // Only the entries added for this list record gain the blank and the two dates as display
    // text, joined by '-'.
    for (size_t i = first_new; i < matters.size(); ++i) {
      std::string& e = matters[i];
      e += " " + FileDateToShortDisplay(Chars(e, 21, 6), false) + "-" + FileDateToShortDisplay(Chars(e, 27, 6), false);
    }
    if (n + 1 < count) ReadNext(file, entry_record, at_end);
  }
  CloseRecordFile(file);
  return matters;
}

}  // namespace cv
