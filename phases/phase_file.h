// The phase file "Vellum.cf": the budget program's own record file of fee
// budget phases, one record per client, case and group code, in the data
// directory.
//
// Record (33 bytes, positions 1-based; DO NOT CHANGE, other copies of the
// program share the file):
//   1-4   auto-increment number (the record manager numbers it; written as
//         four zero bytes)
//   5-11  client code, left-justified ("%-7s")
//   12-18 case suffix, right-justified ("%7s")
//   19-20 group code, left-justified ("%-2s")
//   21-25 hours, a whole number right-justified ("%5s"); "0" or blank when
//         the case is budgeted in dollars
//   26-33 dollars, a whole number right-justified ("%8s"); "0" or blank
//         when the case is budgeted in hours
// Key 0 is the auto-increment number; key 1 is client code and case suffix
// (5-18) followed by group code (19-20), unique and not modifiable, so a
// case has at most one phase per group code and a client's phases come in
// numeric suffix order.
//
// The file is used under one record-layer file number (99 in the program)
// with key 1 current. Reads take no locks. Failures of the record layer are
// raised as cv::Abort carrying its message.
//
// Not thread-safe: the program uses the file from its one thread.
#ifndef PHASES_PHASE_FILE_H
#define PHASES_PHASE_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_codes.h"

namespace cv {

inline constexpr char kPhaseFileName[] = "Vellum.cf";
inline constexpr int kPhaseFileNumber = kProgramFile99;
inline constexpr int kPhaseRecordLength = 33;
// Widths of the fields after the auto-increment number.
inline constexpr size_t kPhaseClientWidth = 7;
inline constexpr size_t kPhaseSuffixWidth = 7;
inline constexpr size_t kPhaseGroupWidth = 2;
inline constexpr size_t kPhaseHoursWidth = 5;
inline constexpr size_t kPhaseDollarsWidth = 8;
// The record text after the auto-increment number.
inline constexpr size_t kPhaseTextLength = kPhaseClientWidth + kPhaseSuffixWidth +
                                           kPhaseGroupWidth + kPhaseHoursWidth +
                                           kPhaseDollarsWidth;
static_assert(kPhaseTextLength + 4 == kPhaseRecordLength);

// One phase record's fields as stored (fixed widths, padding kept).
struct PhaseRecord {
  std::string ClientCode;  // 7
  std::string CaseSuffix;  // 7
  std::string GroupCode;   // 2
  std::string Hours;       // 5
  std::string Dollars;     // 8

  // The key 1 value: client code, case suffix and group code as stored.
  std::string Key() const { return ClientCode + CaseSuffix + GroupCode; }
};

// "%-7s%7s%-2s%5s%8s": the record text after the auto-increment number. A
// value longer than its field is not cut (the text is then too long for
// the record, and PhaseFile refuses it).
std::string PhaseRecordText(std::string_view client_code, std::string_view case_suffix,
                            std::string_view group_code, std::string_view hours,
                            std::string_view dollars);
// "%-7s%7s%-2s": the key 1 value of a phase.
std::string PhaseKey(std::string_view client_code, std::string_view case_suffix,
                     std::string_view group_code);
// The fields of a 33-byte record (a shorter buffer reads as blanks).
PhaseRecord ParsePhaseRecord(std::string_view record);

// `text` without leading and trailing blanks (and other white space).
std::string TrimBlanks(std::string_view text);
// The value of an amount typed as a whole number: optional blanks, an
// optional sign and decimal digits, within a signed 32-bit number; nothing
// for any other text.
std::optional<int32_t> WholeNumber(std::string_view text);

class PhaseFile {
 public:
  // The file under record-layer number `file`. Nothing is opened yet.
  explicit PhaseFile(int file = kPhaseFileNumber) : file_(file) {}
  // Closes the file when this object opened it.
  ~PhaseFile();
  PhaseFile(const PhaseFile&) = delete;
  PhaseFile& operator=(const PhaseFile&) = delete;

  // directory + "\Vellum.cf".
  static std::string PathIn(const std::string& directory);

  // Creates the phase file in `directory` when it does not exist. An
  // existing file is never replaced: the record manager is asked to refuse
  // an existing name, so a file another copy of the program made a moment
  // before (between its test and this create) is kept with its records and
  // counts as existing. Returns false, with the record manager's reason in
  // `reason`, when the file neither exists nor could be made.
  static bool CreateIfMissing(const std::string& directory, std::string& reason);

  // Opens directory + "\Vellum.cf" under the file number and makes key 1
  // current. Raises cv::Abort; a failed open leaves the number free.
  void Open(const std::string& directory);
  bool IsOpen() const;
  void Close();

  // Every phase record in key 1 order.
  std::vector<PhaseRecord> ReadAll();

  // Inserts a record made of four zero bytes and `text` (PhaseRecordText).
  // Raises cv::Abort when the record manager refuses it (status 5 for a
  // client, case and group code already in the file) or when `text` does
  // not fit the record; nothing is written then.
  void Insert(const std::string& text);

  enum class Change { kDone, kNotFound };

  // Replaces the record of key 1 value `key` by `text`: the old record is
  // deleted and the new one inserted in one record-manager transaction, so
  // other programs never see the phase missing, and when the insert fails
  // (a group code the case already has) the old record stays as it was.
  // kNotFound when no record has that key (another user deleted it).
  // Raises cv::Abort, after rolling back, when the record manager refuses
  // the change.
  Change Replace(const std::string& key, const std::string& text);

  // Deletes the record of key 1 value `key`. kNotFound when there is none.
  // Raises cv::Abort when the record manager refuses the delete (the record
  // is then still there).
  Change Delete(const std::string& key);

 private:
  // Reads the record of `key` into buffer_; false when there is none.
  bool Find(const std::string& key);

  int file_;
  bool opened_ = false;
  std::string buffer_;
};

}  // namespace cv

#endif  // PHASES_PHASE_FILE_H
