// The suite's files as a data directory holds them: name, file code, record
// length and keys.
//
// Key 0 of every file is the record manager's 4-byte auto-increment key on
// bytes 1-4 and is not listed; `keys` holds keys 1, 2, ... in order. A key
// is one or more segments; the duplicates and modifiable flags belong to the
// whole key (the record manager gives a key's later segments the flags of
// its first). README.md explains why each key is what it is.
#ifndef TOOLS_CVSUITE_SUITE_CATALOGUE_H
#define TOOLS_CVSUITE_SUITE_CATALOGUE_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_files.h"

namespace cv::suite {

struct KeySegment {
  int position;  // 1-based
  int length;
};

struct SuiteKey {
  std::vector<KeySegment> segments;
  bool duplicates = false;
  bool modifiable = true;

  int length() const;
};

// Where a file lives and who makes it.
enum class Place {
  kDataDirectory,     // the data directory (the alias "CVWIN")
  kProgramDirectory,  // the folder of the programs (templates, names)
};

enum class MadeBy {
  kInit,     // `cvsuite init`
  kRun,      // `cvsuite params` / `cvsuite list`, one per billing run
};

struct SuiteFile {
  std::string name;  // as the programs name it, e.g. "YCase.cf"
  std::string code;  // file code the programs open it with, "" when none
  int record_length;
  Place place;
  MadeBy made_by;
  std::vector<SuiteKey> keys;  // keys 1 ... n
  std::string purpose;

  // The open name "<name>;<code>" (or just the name).
  std::string OpenName() const;
  // The segment table for CreateRecordFile: key 0 first.
  std::vector<TKeySegmentSpec> SegmentSpecs() const;
};

// Every file of the catalogue, in the order `cvsuite init` creates them.
std::span<const SuiteFile> SuiteFiles();
// The file named `name` (letter case ignored), or null.
const SuiteFile* FindSuiteFile(std::string_view name);

// The number header records kept among a file's ordinary records: the
// invoice counter of the fee files (layouts FE and HF; bytes 5-30 all 0x01,
// the counter at 31-38) and the sequence counter of the transaction
// description file (layout TD; bytes 5-13 all 0x01, the counter at 14-21).
// True when `record` is such a header for the layout `code`.
bool IsNumberHeader(std::string_view code, std::string_view record);

// Names used by the tools.
inline constexpr char kClientFile[] = "YClient.cf";
inline constexpr char kCaseFile[] = "YCase.cf";
inline constexpr char kEmployeeFile[] = "YEmpl.cf";
inline constexpr char kCaseDescFile[] = "Cdesc.cf";
inline constexpr char kTableFile[] = "YTable.cf";
inline constexpr char kCaseAddrFile[] = "CaseAddr.cf";
inline constexpr char kTermsFile[] = "TSC.ck";
inline constexpr char kSysopFile[] = "Sysop.ck";
inline constexpr char kFeeFile[] = "Fee.cf";
inline constexpr char kBillFile[] = "Bill.cf";
inline constexpr char kHistoryFeeFile[] = "HFee.cf";
inline constexpr char kHistoryBillFile[] = "HBill.cf";
inline constexpr char kCalendarFile[] = "Cal.cf";
inline constexpr char kTrDescFile[] = "TrDesc.cf";
inline constexpr char kGlControlFile[] = "Gl.ck";
inline constexpr char kPhaseFile[] = "Vellum.cf";
inline constexpr char kGlTemplate[] = "Glac.clo";
inline constexpr char kClientTemplate[] = "Yclient.clo";
inline constexpr char kWorkstationFile[] = "WSName.CK";
inline constexpr char kRunParamsFile[] = "<run>.00";
inline constexpr char kListFile[] = "<list>";

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_SUITE_CATALOGUE_H
