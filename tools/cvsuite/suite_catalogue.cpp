/*
 * Builds the fixed catalogue of the suite's record files and answers lookups on it. MakeCatalogue
 * lists each file with its name, file code, record length, directory, maker and keys. It runs
 * once, on the first call to SuiteFiles, which keeps the result in a function-local static.
 * FindSuiteFile searches that table ignoring letter case. SegmentSpecs turns one file's keys into
 * the flat segment table used to create the file, with the auto-increment key 0 first.
 * IsNumberHeader recognises the counter records of the fee and description layouts by their run of
 * 0x01 bytes.
 */
#include "suite_catalogue.h"

#include <strings.h>

namespace cv::suite {

namespace {

// A key that refuses duplicate values but whose value may change on update.
SuiteKey Unique(std::vector<KeySegment> segments) {
  return SuiteKey{std::move(segments), false, true};
}

// A key that allows duplicate values and may change on update.
SuiteKey Dups(std::vector<KeySegment> segments) {
  return SuiteKey{std::move(segments), true, true};
}

// Shared by the client file and the client template, so both are created with identical keys;
// FeeKeys and BillKeys are likewise shared with the history fee and history bill files.
std::vector<SuiteKey> ClientKeys() {
  return {
      Unique({{5, 7}}),              // 1 client code
      Dups({{12, 6}}),               // 2 first six letters of the last name
      Dups({{48, 40}, {18, 30}}),    // 3 name order: last name, first name
  };
}

std::vector<SuiteKey> FeeKeys() {
  return {
      Dups({{5, 21}}),            // 1 client, case, type, date
      Dups({{27, 4}, {20, 6}}),   // 2 employee, date
      Dups({{73, 8}}),            // 3 sequence number
      Dups({{65, 8}}),            // 4 invoice number
  };
}

std::vector<SuiteKey> BillKeys() {
  return {
      Dups({{5, 21}}),           // 1 client, case, type, date
      Dups({{79, 8}}),           // 2 sequence number
      Dups({{71, 8}, {19, 1}}),  // 3 invoice number, type
  };
}

// The vector's order is the order init creates the files. Only the phase file's key is built
// directly, because it is the one key that may not be modified.
std::vector<SuiteFile> MakeCatalogue() {
  const Place data = Place::kDataDirectory;
  const Place program = Place::kProgramDirectory;
  std::vector<SuiteFile> files = {
      {kClientFile, "CL", 393, data, MadeBy::kInit, ClientKeys(), "clients"},
      {kCaseFile, "CA", 439, data, MadeBy::kInit,
       {
           Unique({{5, 14}}),           // 1 client code, suffix right-justified
           Dups({{123, 7}}),            // 2 suffix left-justified
           Dups({{19, 20}}),            // 3 alternate identifier
           Unique({{5, 7}, {123, 7}}),  // 4 client code, suffix left-justified
           Unique({{412, 14}}),         // 5 left suffix, client code
           Unique({{426, 14}}),         // 6 right suffix, client code
       },
       "cases (matters)"},
      {kEmployeeFile, "EM", 74, data, MadeBy::kInit,
       {Unique({{5, 4}}), Dups({{27, 20}, {12, 15}})},
       "employees: attorneys, paralegals, staff"},
      {kCaseDescFile, "CD", 70, data, MadeBy::kInit,
       {Unique({{5, 16}})},
       "numbered description lines of a matter; line 99 is the reserve switch"},
      {kTableFile, "TB", 144, data, MadeBy::kInit,
       {
           Unique({{5, 6}}),                   // 1 type, transaction type, code
           Dups({{5, 1}, {12, 40}}),           // 2 type, description
           Unique({{5, 1}, {7, 4}, {6, 1}}),   // 3 type, code, transaction type
       },
       "code tables: group codes, narrative codes, bill cycle codes"},
      {kCaseAddrFile, "AD", 359, data, MadeBy::kInit,
       {Unique({{5, 15}})}, "billing and other addresses of matters"},
      {kTermsFile, "SC", 2404, data, MadeBy::kInit,
       {Unique({{5, 4}})}, "billing terms: sales tax and finance charges"},
      {kSysopFile, "SO", 504, data, MadeBy::kInit, {},
       "system options (first record)"},
      {kFeeFile, "FE", 80, data, MadeBy::kInit, FeeKeys(),
       "fee and cost transactions; invoice number header record"},
      {kBillFile, "BI", 86, data, MadeBy::kInit, BillKeys(),
       "billings, payments, adjustments, retainer transfers"},
      {kHistoryFeeFile, "HF", 80, data, MadeBy::kInit, FeeKeys(),
       "fee history"},
      {kHistoryBillFile, "", 86, data, MadeBy::kInit, BillKeys(),
       "billing history"},
      {kCalendarFile, "DC", 779, data, MadeBy::kInit,
       {Dups({{5, 14}, {23, 6}}), Dups({{19, 4}, {23, 6}, {29, 4}})},
       "calendar"},
      {kTrDescFile, "TD", 91, data, MadeBy::kInit,
       {Unique({{5, 9}})},
       "transaction descriptions; sequence number header record"},
      {kGlControlFile, "", 154, data, MadeBy::kInit,
       {Unique({{5, 5}})}, "general-ledger control record \"    B\""},
      {kPhaseFile, "", 33, data, MadeBy::kInit,
       {SuiteKey{{{5, 14}, {19, 2}}, false, false}},
       "fee budget phases of the budget program"},
      {kGlTemplate, "TI", 127, program, MadeBy::kInit,
       {Dups({{20, 6}, {5, 7}, {12, 7}, {19, 1}, {26, 1}})},
       "template of the general-ledger interface files Glac<station>"},
      {kClientTemplate, "CL", 393, program, MadeBy::kInit, ClientKeys(),
       "template of the client save file ClntSave.cf"},
      {kWorkstationFile, "", 56, program, MadeBy::kInit,
       {Unique({{5, 2}})}, "workstation names"},
      {kRunParamsFile, "RD", 262, data, MadeBy::kRun, {},
       "run parameters of one billing run"},
      {kListFile, "LI", 48, data, MadeBy::kRun, {},
       "matters of a list run"},
  };
  return files;
}

}  // namespace

// Sums the segment lengths. For example, client key 3 with segments of 40 and 30 bytes gives 70; a
// key with no segments gives 0.
int SuiteKey::length() const {
  int n = 0;
  for (const KeySegment& s : segments) n += s.length;
  return n;
}

// For example, "YCase.cf" with code "CA" opens as "YCase.cf;CA", while "HBill.cf" has no code and
// opens by its bare name.
std::string SuiteFile::OpenName() const {
  return code.empty() ? name : name + ";" + code;
}

// Puts key 0 (4 bytes at position 1, auto-increment) first, then each segment of keys 1..n in
// order. Every segment carries its key's number and that key's duplicate and modifiable flags. For
// example, the employee file gives four entries: key 0, key 1 at (5,4), and key 2 at (27,20) and
// (12,15). A file with no keys, such as the system options file, gets only key 0.
std::vector<TKeySegmentSpec> SuiteFile::SegmentSpecs() const {
  std::vector<TKeySegmentSpec> specs;
  TKeySegmentSpec auto_key;
  auto_key.KeyNumber = 0;
  auto_key.Position = 1;
  auto_key.Length = 4;
  auto_key.AutoIncrement = true;
  specs.push_back(auto_key);
  for (size_t k = 0; k < keys.size(); ++k) {
    for (const KeySegment& s : keys[k].segments) {
      TKeySegmentSpec spec;
      // Key numbers start at 1 because 0 is the auto key. No catalogued file has more than six
      // keys, so the narrowing cast holds.
      spec.KeyNumber = static_cast<uint8_t>(k + 1);
      spec.Position = static_cast<int16_t>(s.position);
      spec.Length = static_cast<int16_t>(s.length);
      spec.Duplicates = keys[k].duplicates;
      spec.Modifiable = keys[k].modifiable;
      specs.push_back(spec);
    }
  }
  return specs;
}

std::span<const SuiteFile> SuiteFiles() {
  // A function-local static is initialised once, on first use, and the language makes that
  // initialisation thread-safe. The returned span points into it and stays valid for the rest of
  // the program.
  static const std::vector<SuiteFile> files = MakeCatalogue();
  return files;
}

// The length check comes first, so a name that is only a prefix of a catalogued name does not
// match. strncasecmp is bounded by the view's size because the view need not end in a NUL. The
// first matching entry is returned.
const SuiteFile* FindSuiteFile(std::string_view name) {
  for (const SuiteFile& f : SuiteFiles()) {
    if (f.name.size() == name.size() &&
        strncasecmp(f.name.c_str(), name.data(), name.size()) == 0) {
      return &f;
    }
  }
  return nullptr;
}

// Fee and history-fee layouts mark 26 bytes and the TD layout marks 9; any other code yields
// false. A record too short to hold the marked run (under 30 bytes for FE) is never a header.
bool IsNumberHeader(std::string_view code, std::string_view record) {
  size_t marked = 0;
  if (code == "FE" || code == "HF") marked = 26;
  else if (code == "TD") marked = 9;
  if (marked == 0 || record.size() < 4 + marked) return false;
  // Offset 4 is byte 5 in the 1-based layout positions. The result is true only when every byte of
  // the run is 0x01.
  return record.substr(4, marked).find_first_not_of('\x01') == std::string_view::npos;
}

}  // namespace cv::suite
