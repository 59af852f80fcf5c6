/*
 * Builds the sorted list of narrative codes from the code tables file, expands "+XXX" codes in a
 * text with it, and composes the two matter lines from the client and case files. Build makes
 * record-file open failures raise for its duration, reads records from key "N" upward until the
 * type byte stops being 'N', and closes the file again. Expand scans the text one character at a
 * time, tracking sentence starts. MatterLines reads the client file, opening it if needed, and
 * reads the case file by key 1, putting its key number back afterwards.
 */
#include "narratives.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "fixed_text.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// Code table records of narrative codes carry "N" in their type byte.
constexpr size_t kTypePosition = 5;
// Positions are 1-based, as Chars and At take them.
constexpr size_t kCodePosition = 7;
constexpr size_t kCodeLength = 3;
constexpr size_t kTextPosition = 12;
constexpr size_t kTextLength = 120;

// Client record: names.
constexpr size_t kFirstNamePosition = 18;
constexpr size_t kFirstNameLength = 30;
constexpr size_t kLastNamePosition = 48;
constexpr size_t kLastNameLength = 40;

// Case record: the matter's description.
constexpr size_t kDescLine1Position = 42;
constexpr size_t kDescLine1Length = 50;

constexpr size_t kClientCodeLength = 7;
constexpr size_t kCaseSuffixLength = 7;
constexpr size_t kMatterLineIndent = 17;
constexpr size_t kDescriptionWidth = 110;

constexpr char kNotFound[] = "Not Found";
constexpr char kPunctuation[] = "',;:.!?";

constexpr char kCannotOpenCodeTables[] =
    "As the result of a database error, narrative codes in the audit trail "
    "(if any) will not be expanded. Otherwise, the Billing Generator will run "
    "as expected.";
constexpr char kCannotReadCodeTables[] =
    "A database error was encountered while attempting to\r"
    "create a narrative code list. ";

// Strips any trailing byte at or below the blank, which covers control characters as well as
// spaces.
std::string RightTrimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// "%<width>s": padded on the left, never cut.

// The character at 1-based `i`, or '\0' past the end of `text`.
char At(std::string_view text, size_t i) { return i >= 1 && i <= text.size() ? text[i - 1] : '\0'; }

// Puts the file's switch back however the build ends.
class OpenFailureSwitch {
 public:
  // Open failures are forced to raise, so that Build can catch them instead of the failure ending
  // the run. The previous value is restored on every exit.
  OpenFailureSwitch() : saved_(RecordSettings().RaiseOnOpenFailure) {
    RecordSettings().RaiseOnOpenFailure = true;
  }
  ~OpenFailureSwitch() { RecordSettings().RaiseOnOpenFailure = saved_; }
  OpenFailureSwitch(const OpenFailureSwitch&) = delete;
  OpenFailureSwitch& operator=(const OpenFailureSwitch&) = delete;

 private:
  bool saved_;
};

// Puts a file's key number back however the read ends.
class KeyNumberKeeper {
 public:
  // The key number is saved before the caller changes it. The destructor swallows std::exception
  // so that restoring it never throws during unwinding.
  explicit KeyNumberKeeper(int file) : file_(file), saved_(GetKeyNumber(file)) {}
  ~KeyNumberKeeper() {
    try {
      SetKeyNumber(file_, saved_);
    } catch (const std::exception&) {
      // The read's own failure, if any, is the one worth reporting.
    }
  }
  KeyNumberKeeper(const KeyNumberKeeper&) = delete;
  KeyNumberKeeper& operator=(const KeyNumberKeeper&) = delete;

 private:
  int file_;
  int saved_;
};

// The narrative code records, sorted, read from the open code tables file.
std::vector<std::string> ReadNarrativeCodes() {
  std::vector<std::string> entries;
  TDynCharArr record(1, ' ');
  bool at_end = false;
  // "N" padded to 6 characters with a greater-or-equal search lands on the first record at or
  // after the narrative codes. The loop stops at the end of the file or at the first record of
  // another type.
  bool found = ReadByKey(kCodeTablesFileNumber, fixed_text::Left("N", 6), record, at_end,
                         kSearchGreaterOrEqual);
  while (found && !at_end && At(record, kTypePosition) == 'N') {
    // Each entry is the 3-character code followed by its right-trimmed text. Sorting orders the
    // entries by code.
    entries.push_back(fixed_text::LeftCut(Chars(record, kCodePosition, kCodeLength), kCodeLength) +
                      RightTrimmed(Chars(record, kTextPosition, kTextLength)));
    ReadNext(kCodeTablesFileNumber, record, at_end);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string ClientName(const std::string& client_code) {
  // The client file is opened on first use and left open afterwards.
  if (!IsFileOpen(kClientFile)) OpenStandardFile(kClientFile);
  TDynCharArr record(1, ' ');
  bool at_end = false;
  if (!ReadByKey(kClientFile, client_code, record, at_end, kSearchEqual)) return kNotFound;
  std::string name = Trim(Chars(record, kFirstNamePosition, kFirstNameLength));
  // With a blank first name, only the last name is returned, without a leading blank.
  if (!name.empty()) name += ' ';
  return name + Trim(Chars(record, kLastNamePosition, kLastNameLength));
}

std::string CaseDescription(const std::string& client_code, const std::string& case_suffix,
                            const NarrativeList& narratives) {
  // The keeper is made before the key number changes, so the caller's key number comes back even
  // on an early return or a throw.
  KeyNumberKeeper keeper(kCaseFile);
  SetKeyNumber(kCaseFile, 1);
  // For example, "DANI001" and "1" give the key "DANI001      1": the client code is
  // left-justified and the suffix right-justified, 7 characters each.
  const std::string key =
      fixed_text::Left(Trim(client_code), kClientCodeLength) +
      fixed_text::Right(Trim(case_suffix), kCaseSuffixLength);
  TDynCharArr record(1, ' ');
  bool at_end = false;
  if (!ReadByKey(kCaseFile, key, record, at_end, kSearchEqual)) return kNotFound;
  std::string text = Trim(Chars(record, kDescLine1Position, kDescLine1Length));
  if (narratives.Exists()) text = narratives.Expand(text);
  // The text is cut after expansion, so an expanded description can end mid-word at 110
  // characters.
  return text.substr(0, std::min(text.size(), kDescriptionWidth));
}

}  // namespace

void NarrativeList::Build() {
  OpenFailureSwitch raise_on_open_failure;
  if (!IsFileOpen(kCodeTablesFileNumber)) {
    try {
      OpenStandardFile(kCodeTablesFileNumber);
    } catch (const std::exception&) {
      // No codes are expanded from here on, not even by the previous list.
      entries_.clear();
      exists_ = false;
      platform::ShowError(kCannotOpenCodeTables);
      return;
    }
  }

  // exists_ is set before reading. If the read throws, the list is left existing but empty.
  entries_.clear();
  exists_ = true;
  try {
    entries_ = ReadNarrativeCodes();
  } catch (const Abort& e) {
    // A failing close is swallowed, so that the Abort rethrown below carries the read's own
    // message and status, prefixed with the fixed text.
    try {
      CloseRecordFile(kCodeTablesFileNumber);
    } catch (const Abort&) {
      // The read's failure is the one reported.
    }
    throw Abort(kCannotReadCodeTables + e.message(), e.status());
  }
  CloseRecordFile(kCodeTablesFileNumber);
}

// The entries are sorted the same way as Build's result.
void NarrativeList::TEST_SetEntries(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  entries_ = std::move(entries);
  exists_ = true;
}

std::string NarrativeList::Expand(std::string_view text) const {
  const std::string_view punctuation(kPunctuation);
  std::string result;
  // capital starts true and becomes true again after '.', '!' or '?'. Any character other than a
  // blank or '+' clears it, so an unknown code clears it through its own letters.
  bool capital = true;
  size_t skip_to = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i < skip_to) continue;
    const char c = text[i - 1];
    if (capital && c != ' ' && c != '+') capital = false;

    if (c != '+') {
      if (c == '.' || c == '!' || c == '?') capital = true;
      result += c;
      continue;
    }

    // A code reaching past the end of the text is padded with blanks.
    const std::string code = fixed_text::Left(Chars(text, i + 1, kCodeLength), kCodeLength);
    // The first entry whose first three characters equal the padded code wins. Entries are unique
    // by code after Build.
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&code](const std::string& e) {
      return e.compare(0, code.size(), code) == 0;
    });
    if (entry == entries_.end()) {
      result += '+';
      continue;
    }
    std::string expansion = RightTrimmed(entry->substr(std::min(entry->size(), kCodeLength)));
    // At a sentence start, the first letter is capitalised and a blank is put in front unless the
    // code opens the text. For example, in "Why?+CON", " Conference" is emitted, and the check
    // below adds no second blank.
    if (capital) {
      if (!expansion.empty()) {
        expansion[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expansion[0])));
      }
      if (i != 1) expansion.insert(0, 1, ' ');
      capital = false;
    }
    // A blank is added when the previous character is not one. So "Done! +CON" keeps the existing
    // blank plus the capital-case blank, giving two blanks.
    if (i != 1 && text[i - 2] != ' ' && (expansion.empty() || expansion[0] != ' ')) {
      expansion.insert(0, 1, ' ');
    }
    result += expansion;
    // skip_to is the position just after the three code characters, e.g. i = 5 gives 9.
    skip_to = i + kCodeLength + 1;
    // After the code, a word follows with a blank in between; punctuation and
    // the end of the text do not.
    const char next = At(text, skip_to);
    if (next != '\0' && next != ' ' && punctuation.find(next) == std::string_view::npos) {
      result += ' ';
    }
  }
  return result;
}

std::vector<std::string> MatterLines(const std::string& MatterCode,
                                     const NarrativeList& narratives) {
  // Bytes 1-7 of MatterCode are the client code and bytes 8-14 the case suffix.
  const std::string client_code = fixed_text::LeftCut(MatterCode, kClientCodeLength);
  const std::string case_suffix = Chars(MatterCode, kClientCodeLength + 1, kCaseSuffixLength);
  const std::string indent(kMatterLineIndent, ' ');
  std::string client_line = indent + ClientName(client_code);
  return {client_line, indent + CaseDescription(client_code, case_suffix, narratives)};
}

}  // namespace cv
