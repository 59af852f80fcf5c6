// File codes and standard files.
//
// A record-file name may end in ";" and a two-letter file code
// ("YClient.cf;CL"). The code's position in the code table is its catalogue
// number; it selects the structure an open builds: the layout catalogue's
// structure (layout_catalogue.h) or a bare structure of the code's record
// length. Each code has one program-wide structure reference that points to
// the structure of the code's most recent open; earlier structures stay
// alive (registry) for anyone still holding them.
//
// DO NOT CHANGE the codes, catalogue numbers or lengths: they describe the
// suite's stored files.
#ifndef RECORDS_FILE_CODES_H
#define RECORDS_FILE_CODES_H

#include <span>
#include <string_view>

#include "records/file_structure.h"

namespace cv {

inline constexpr int kFileCodeCount = 29;

// Catalogue numbers.
enum FileCode : int {
  kCodeCL = 0,   // client file
  kCodeFE = 1,   // fee file
  kCodeMC = 2,
  kCodeMT = 3,
  kCodeMR = 4,
  kCodeCA = 5,   // case file
  kCodeEM = 6,   // employee file
  kCodeFS = 7,
  kCodeCD = 8,   // case description file
  kCodeTB = 9,   // code tables file
  kCodeAD = 10,  // case address file
  kCodeSC = 11,
  kCodeSO = 12,  // system options file
  kCodeBI = 13,  // bill file
  kCodeMO = 14,
  kCodeM2 = 15,
  kCodeDC = 16,  // calendar file
  kCodeDI = 17,  // key-only file
  kCodeTA = 18,
  kCodeTD = 19,  // transaction description file
  kCodeHF = 20,  // history fee file
  kCodeRD = 21,  // run-parameter files
  kCodeLI = 22,  // billing list file
  kCodeTF = 23,
  kCodeTI = 24,  // general-ledger interface file
  kCodeYE = 25,
  kCodeNT = 26,
  kCodeYG = 27,
  kCodeCF = 28,  // conflict file
};

// What an open with the layout catalogue switched off gives the code.
enum class BareBufferKind {
  kLength,         // a new structure with no fields and bare_length bytes
  kKeepsExisting,  // the code's current structure (MC)
  kNone,           // no structure
};

struct FileCodeInfo {
  const char* code;           // "CL"
  const char* standard_name;  // "YClient.cf;CL", "HFee.cf" (HF), or null
  BareBufferKind bare_kind;
  int bare_length;            // when bare_kind is kLength (0 for MO)
  bool has_layout;            // the layout catalogue has a layout
};

// The 29 codes in catalogue order.
std::span<const FileCodeInfo> FileCodes();
// The entry of catalogue number `k` (0-28); throws std::out_of_range.
const FileCodeInfo& FileCodeAt(int k);
// Catalogue number of `code` (exact comparison), or -1.
int FindFileCode(std::string_view code);

// The structure an open gives code `k` with the catalogue switched off:
// a new bare structure of the code's length, the code's current structure
// (MC; may be null), or null. Does not store it in the code's reference.
TCVFileStructure* BareStructureForCode(int k);

// The code's program-wide structure reference (null until a file with the
// code was opened). Setting does not free the previous structure.
TCVFileStructure* CodeStructure(int k);
void SetCodeStructure(int k, TCVFileStructure* structure);

// Standard files: numbered names that OpenStandardFile opens under their
// own number.
struct StandardFile {
  int number;          // file number it is opened under
  const char* name;    // "YClient.cf;CL"; "HFee.cf" for 12
  const char* suffix;  // appended to the name when opening (";HF" for 12)
  int code;            // catalogue number of its code
  int key_number;      // key selected after the open
  bool auto_unpack;    // AutoUnpack set on the code's structure after open
};

// The openable standard files 1-12, 14 and 15.
std::span<const StandardFile> StandardFiles();
// The entry for file number `n`, or null (numbers other than 1-12, 14, 15).
const StandardFile* FindStandardFile(int n);
// The numbered standard name table: 1-15 and 21 ("Conflict.ck;CF"), with
// 13 "HBill.cf"; "" for numbers without a name.
std::string_view StandardFileName(int n);

// File numbers of the standard files.
enum StandardFileNumber : int {
  kClientFile = 1,
  kCaseFile = 2,
  kEmployeeFile = 3,
  kFeeSplitFile = 4,
  kCaseDescFile = 5,
  kCodeTableFile = 6,
  kCaseAddrFile = 7,
  kTscFile = 8,
  kSysopFile = 9,
  kFeeFile = 10,
  kBillFile = 11,
  kHistoryFeeFile = 12,
  kHistoryBillFile = 13,
  kCalendarFile = 14,
  kTrDescFile = 15,
  kConflictFile = 21,
};

// File numbers kept free for the programs' own files.
inline constexpr int kProgramFile16 = 16;
inline constexpr int kProgramFile98 = 98;
inline constexpr int kProgramFile99 = 99;

}  // namespace cv

#endif  // RECORDS_FILE_CODES_H
