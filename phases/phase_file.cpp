/*
 * Builds and reads the fixed-width text of phase records, and wraps the record-layer calls on the
 * phase file. PhaseRecordText and PhaseKey pad each field to its width, so the first 16 characters
 * of a record's text equal the key that Find, Replace and Delete look up; ParsePhaseRecord cuts
 * the same widths back out after skipping the four-byte number. A PhaseFile holds one record-layer
 * file number and a buffer that ReadAll and Find share. Open must succeed before any read or
 * change, and Replace puts its delete and insert in one transaction that is rolled back on
 * failure.
 */
#include "phase_file.h"

#include <array>
#include <cstdint>
#include <optional>

#include "records/abort.h"
#include "records/record_files.h"

namespace cv {

namespace {

// The key of client code, case suffix and group code. Open makes it current, so ReadAll walks in
// that order and Find matches on it.
constexpr int kKey1 = 1;

// Right-justifies by putting blanks in front: PadLeft("10", 7) gives five blanks, then "10". A
// text already at or over the width comes back whole and is never cut.
std::string PadLeft(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.insert(out.begin(), width - out.size(), ' ');
  return out;
}

// Left-justifies by appending blanks. Like PadLeft, it never cuts a longer text.
std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

// ("ABBO001", "1", "AB", "10", "0") gives "ABBO001      1AB   10       0", which is 7+7+2+5+8 = 29
// characters. An over-long value makes the result longer than kPhaseTextLength.
std::string PhaseRecordText(std::string_view client_code, std::string_view case_suffix,
                            std::string_view group_code, std::string_view hours,
                            std::string_view dollars) {
  return PhaseKey(client_code, case_suffix, group_code) + PadLeft(hours, kPhaseHoursWidth) +
         PadLeft(dollars, kPhaseDollarsWidth);
}

// Right-justifying the suffix puts "     2" before "    10" in byte order, because a blank sorts
// below a digit. This is what gives key 1 its numeric suffix order.
std::string PhaseKey(std::string_view client_code, std::string_view case_suffix,
                     std::string_view group_code) {
  return PadRight(client_code, kPhaseClientWidth) + PadLeft(case_suffix, kPhaseSuffixWidth) +
         PadRight(group_code, kPhaseGroupWidth);
}

// Skips the four-byte number; a buffer of four bytes or fewer leaves empty text. The resize pads
// with blanks, or cuts, to exactly 29 characters, so every take below gets its full width. The
// fields keep their padding.
PhaseRecord ParsePhaseRecord(std::string_view record) {
  std::string text(record.size() > 4 ? record.substr(4) : std::string_view());
  text.resize(kPhaseTextLength, ' ');
  PhaseRecord phase;
  size_t at = 0;
  auto take = [&](size_t width) {
    std::string field = text.substr(at, width);
    at += width;
    return field;
  };
  phase.ClientCode = take(kPhaseClientWidth);
  phase.CaseSuffix = take(kPhaseSuffixWidth);
  phase.GroupCode = take(kPhaseGroupWidth);
  phase.Hours = take(kPhaseHoursWidth);
  phase.Dollars = take(kPhaseDollarsWidth);
  return phase;
}

// Text made only of blanks ends with begin meeting end, which gives an empty string.
std::string TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Accumulates in 64 bits. The in-loop cap of INT32_MAX + 1 lets "-2147483648" through before
// negation, and stops a long digit string before the 64-bit value can overflow. For "2147483648"
// the loop reaches exactly INT32_MAX + 1; the text has no sign, so the range check below refuses
// it.
std::optional<int32_t> WholeNumber(std::string_view text) {
  const std::string trimmed = TrimBlanks(text);
  size_t at = 0;
  bool negative = false;
  if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) {
    negative = trimmed[at] == '-';
    ++at;
  }
  // An empty text or a lone sign has no digits and gives nothing.
  if (at == trimmed.size()) return std::nullopt;
  int64_t value = 0;
  for (; at < trimmed.size(); ++at) {
    const char c = trimmed[at];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Closes only what Open opened. An Abort is swallowed here so that it never leaves the destructor.
PhaseFile::~PhaseFile() {
  if (!opened_) return;
  try {
    Close();
  } catch (const Abort&) {
    // The program is ending; the record layer closes what is left.
  }
}

std::string PhaseFile::PathIn(const std::string& directory) {
  return directory + "\\" + kPhaseFileName;
}

bool PhaseFile::CreateIfMissing(const std::string& directory, std::string& reason) {
  // Key 0 the auto-increment number; key 1 client code and case suffix,
  // then group code. The create gives the group code segment the flags of
  // the segment before it: key 1 is unique and not modifiable.
  auto segment = [](int key, int position, int length, bool duplicates, bool modifiable,
                    bool auto_increment) {
    TKeySegmentSpec spec;
    spec.KeyNumber = static_cast<uint8_t>(key);
    spec.Position = static_cast<int16_t>(position);
    spec.Length = static_cast<int16_t>(length);
    spec.Duplicates = duplicates;
    spec.Modifiable = modifiable;
    spec.AutoIncrement = auto_increment;
    return spec;
  };
  // The positions are 1-based and follow on from one another: 1 + 4 = 5 and 5 + 14 = 19. The group
  // code segment ends at 20, just before the hours.
  std::array<TKeySegmentSpec, 3> segments = {
      segment(0, 1, 4, false, false, true),
      segment(1, 5, 14, false, false, false),
      segment(1, 19, 2, true, true, false),
  };
  std::string message;
  // The record manager refuses an existing name (status 59), which tests
  // and creates in one step: two copies starting at once cannot both make
  // the file, and neither replaces the other's.
  if (CreateRecordFile(PathIn(directory), kPhaseRecordLength,
                       static_cast<int>(segments.size()), message, 255,
                       /*no_overwrite=*/true, segments)) {
    return true;
  }
  // A refusal for an existing name counts as success. The existing file is then used as it is,
  // with its records.
  if (message == StatusText(59)) return true;
  reason = message;
  return false;
}

// opened_ is set only after the open returns, so a failed open leaves the destructor nothing to
// close. When the key cannot be set, Close frees the number again before the Abort goes on.
void PhaseFile::Open(const std::string& directory) {
  OpenRecordFile(file_, PathIn(directory), kOpenNormal);
  opened_ = true;
  try {
    SetKeyNumber(file_, kKey1);
  } catch (const Abort&) {
    Close();
    throw;
  }
}

bool PhaseFile::IsOpen() const { return IsFileOpen(file_); }

// The flag is cleared before the close, so a close that raises is not tried again by the
// destructor.
void PhaseFile::Close() {
  opened_ = false;
  CloseRecordFile(file_);
}

// The buffer is sized to a full record before the first read. An empty file sets at_end at once
// and gives an empty vector.
std::vector<PhaseRecord> PhaseFile::ReadAll() {
  std::vector<PhaseRecord> phases;
  bool at_end = false;
  buffer_.assign(kPhaseRecordLength, '\0');
  ReadFirst(file_, buffer_, at_end, kNoLock);
  while (!at_end) {
    phases.push_back(ParsePhaseRecord(buffer_));
    ReadNext(file_, buffer_, at_end, kNoLock);
  }
  return phases;
}

// The length is checked before the record manager sees the text. For example, dollars of
// "123456789" make the text 30 characters long, and it is refused with nothing written.
void PhaseFile::Insert(const std::string& text) {
  if (text.size() != kPhaseTextLength) {
    throw Abort("This record could not be written.\rThe phase record holds " +
                std::to_string(kPhaseTextLength) + " characters after its number; this one has " +
                std::to_string(text.size()) + ".");
  }
  InsertRecord(file_, text);
}

// Reads without a lock. Replace and Delete call DeleteRecord right after a successful Find, with
// no key of their own, on the record just read.
bool PhaseFile::Find(const std::string& key) {
  buffer_.assign(kPhaseRecordLength, '\0');
  return ReadEqualLocked(file_, key, buffer_, kNoLock);
}

// A missing key rolls back the empty transaction and returns kNotFound without raising. A refused
// delete or insert raises, and the catch rolls back so the old record stays.
PhaseFile::Change PhaseFile::Replace(const std::string& key, const std::string& text) {
  BeginTransaction();
  try {
    if (!Find(key)) {
      RollbackTransaction();
      return Change::kNotFound;
    }
    // A false result is turned into an Abort so that the catch below rolls back.
    if (!DeleteRecord(file_)) throw Abort("This record could not be deleted.");
    Insert(text);
    CommitTransaction();
  } catch (const Abort&) {
    // The rollback is tried only while a transaction is still open.
    if (TransactionFile() >= 0) {
      try {
        RollbackTransaction();
      } catch (const Abort&) {
        // The transaction is gone either way; its changes were never
        // written.
      }
    }
    throw;
  }
  return Change::kDone;
}

// There is no transaction here: one refused delete leaves the record as it was.
PhaseFile::Change PhaseFile::Delete(const std::string& key) {
  if (!Find(key)) return Change::kNotFound;
  if (!DeleteRecord(file_)) {
    throw Abort("This record could not be deleted.\rA record lock was encountered.");
  }
  return Change::kDone;
}

}  // namespace cv
