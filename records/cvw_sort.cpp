// The sort utility.
#include "records/cvw_sort.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {
namespace {

// Number of rows in each TSortTexts array, for both the selection rows and the key parts.
constexpr int kRows = 10;
constexpr int kMessageCapacity = 255;

// Strips only spaces, not tabs or other blanks, from both ends.
std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// Only the letters a-z change.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Fills with spaces up to `length`; a longer text is left at its own length.
std::string PadRight(std::string text, std::size_t length) {
  if (text.size() < length) text.append(length - text.size(), ' ');
  return text;
}

// Decimal text as a number; a text that is not one is a failure.
int ToInt(const std::string& text) {
  const std::string trimmed = Trim(text);
  int value = 0;
  const char* first = trimmed.data();
  const char* last = trimmed.data() + trimmed.size();
  // A leading '+' is skipped because std::from_chars does not accept one, while a leading '-' is
  // left to from_chars. For example " +12 " trims to "+12" and gives 12, and a lone "+" is a
  // failure.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Empty text, trailing characters and values outside int (from_chars reports out of range) all
  // raise Abort, which CvwSort's outer handler reports.
  if (trimmed.empty() || error != std::errc() || end != last) {
    throw Abort("'" + text + "' is not a valid integer value");
  }
  return value;
}

// A position in the record, counted from 1.
int ToPosition(const std::string& text) {
  const int value = ToInt(text);
  if (value < 1) throw Abort("'" + text + "' is not a valid position");
  return value;
}

// A length of a field or key part.
int ToLength(const std::string& text) {
  const int value = ToInt(text);
  if (value < 0) throw Abort("'" + text + "' is not a valid length");
  return value;
}

// `length` characters of `record` from 1-based `position`, fewer when the
// record ends earlier.
std::string FieldOf(const std::string& record, int position, int length) {
  const std::size_t start = static_cast<std::size_t>(position - 1);
  // A start past the record's end gives an empty field. Otherwise substr shortens the field, so
  // position 5 with length 3 on "ABCDEFG" gives "EFG".
  if (start >= record.size()) return std::string();
  return record.substr(start, static_cast<std::size_t>(length));
}

// Whether a selection row can be applied at all.
bool UsableRow(const std::string& action, const std::string& type,
               const std::string& position) {
  const auto given = [](const std::string& text) {
    const std::string t = Trim(text);
    return !t.empty() && t != "0";
  };
  // The action only has to contain an 'I' or 'E' somewhere. Keeps compares it with exactly "I" or
  // "E", and a passing row that is neither filters nothing.
  return !Trim(action).empty() &&
         (action.find('I') != std::string::npos ||
          action.find('E') != std::string::npos) &&
         given(type) && given(position);
}

// Holds references to the arrays, including CvwSort's local action copy, so it must not outlive
// that call.
struct Selection {
  const TSortTexts& action;
  const TSortTexts& type;
  const TSortTexts& position;
  const TSortTexts& length;
  const TSortTexts& low;
  const TSortTexts& high;

  // Whether `record` passes the rows, applied in order up to the first
  // cleared row.
  bool Keeps(const std::string& record) const {
    for (int i = 0; i < kRows; ++i) {
      // Rows after the first cleared row are never looked at, even when they are usable.
      if (Trim(action[i]).empty()) break;
      const int field_length = ToLength(length[i]);
      std::string field = FieldOf(record, ToPosition(position[i]), field_length);
      // Type "N" compares the field upper-cased, so the low and high texts must already be in
      // capitals to match.
      if (Trim(type[i]) == "N") field = UpperAscii(std::move(field));
      if (action[i] == "I") {
        // Bounds are padded with spaces to the field length before comparing. With length 2, low
        // "A" and high "B", field "AB" is kept: "A " <= "AB" <= "B ".
        const std::string lo = PadRight(low[i], static_cast<std::size_t>(field_length));
        const std::string hi = PadRight(high[i], static_cast<std::size_t>(field_length));
        if (field < lo || field > hi) return false;
      } else if (action[i] == "E") {
        // Exclusion compares the bounds unpadded and drops a record whose field lies inside them.
        if (low[i] <= field && field <= high[i]) return false;
      }
    }
    return true;
  }
};

void ThrowIfLocked(int file) {
  const int status = LastStatus(file);
  // Reading on after status 84 or 85 would silently skip a record, so the sort stops with an Abort
  // that carries the status text.
  if (status == 84 || status == 85) {
    throw Abort("A record could not be read from the file.\r\rBtrieve status " +
                std::to_string(status) + ".\r" + StatusText(status));
  }
}

}  // namespace

// Returns kSortWritten, kSortNothing or kSortFailed and shows its own messages. Rows with an
// unusable type or position are dropped.
int CvwSort(const std::string& source_name, const std::string& target_name,
            const TSortTexts& action_in, const TSortTexts& select_type,
            const TSortTexts& select_position, const TSortTexts& select_length,
            const TSortTexts& low_value, const TSortTexts& high_value,
            const TSortTexts& key_type, const TSortTexts& key_position,
            const TSortTexts& key_length) {
  // Rows found unusable are cleared in this copy; the caller's arrays are
  // left as they are.
  TSortTexts action = action_in;

  platform::FileService& files = platform::Files();
  // A failed delete is only reported, because CreateRecordFile below is asked to overwrite anyway.
  if (files.Exists(target_name) && !files.Delete(target_name)) {
    platform::ShowMessage("Can't delete " + target_name);
  }

  int result = kSortWritten;

  for (int i = 0; i < kRows; ++i) {
    if (!UsableRow(action[i], select_type[i], select_position[i])) {
      action[i].clear();
    }
  }
  const Selection selection{action,    select_type, select_position,
                            select_length, low_value, high_value};

  try {
    OpenRecordFile(kSortSourceFile, source_name, kOpenNormal);
    // An empty source returns kSortNothing without creating the target.
    if (GetRecordCount(kSortSourceFile) == 0) {
      result = kSortNothing;
    } else {
      // Key parts: the total length and the last part given.
      int64_t total = 0;
      // `parts` is one past the last row with a key type. Blank rows before it get length 0 and
      // add nothing to the key text.
      int parts = 0;
      std::array<int, kRows> part_length{};
      for (int i = 0; i < kRows; ++i) {
        if (!Trim(key_type[i]).empty()) {
          part_length[i] = ToLength(key_length[i]);
          total += part_length[i];
          parts = i + 1;
        }
      }
      // `total` is summed in 64 bits so that ten large lengths cannot overflow. Key lengths 10 and
      // 5 give total 15 and a record length of 23.
      const int record_length =
          total + 8 > INT_MAX ? INT_MAX : static_cast<int>(total + 8);

      // Key 0 is a 4-byte auto-increment at position 1. Key 1 starts at position 9, spans all key
      // parts, allows duplicates and may be changed.
      std::array<TKeySegmentSpec, 2> segments{};
      segments[0].KeyNumber = 0;
      segments[0].Position = 1;
      segments[0].Length = 4;
      segments[0].AutoIncrement = true;
      segments[1].KeyNumber = 1;
      segments[1].Position = 9;
      segments[1].Length = static_cast<int16_t>(total > INT16_MAX ? INT16_MAX : total);
      segments[1].Duplicates = true;
      segments[1].Modifiable = true;

      std::string message;
      if (!CreateRecordFile(target_name, record_length, 2, message,
                            kMessageCapacity, /*no_overwrite=*/false,
                            segments)) {
        platform::ShowError("Cvwsort has failed because " + target_name +
                            " could not be created." + "\r" + message);
        result = kSortFailed;
      } else {
        // Open failures are caught here with their own message, and the loop is skipped.
        bool target_open = false;
        try {
          OpenRecordFile(kSortTargetFile, target_name, kOpenNormal);
          target_open = true;
        } catch (const Abort& e) {
          platform::ShowError("CvwSort has failed!\r" + e.message());
          result = kSortFailed;
        }
        if (target_open) {
          // The read buffer has the source's record length, filled with spaces.
          TDynCharArr record(static_cast<std::size_t>(GetRecordLength(kSortSourceFile)), ' ');
          bool at_end = false;
          StepFirst(kSortSourceFile, record, at_end);
          // Each step is followed by the status check, so a failing read ends the loop through the
          // outer catch.
          ThrowIfLocked(kSortSourceFile);
          while (!at_end) {
            if (selection.Keeps(record)) {
              const int32_t position = SetBookmark(kSortSourceFile, record);
              // The source position is stored little-endian, so 0x01020304 becomes the bytes 04 03
              // 02 01.
              std::string text(4, '\0');
              uint32_t p = static_cast<uint32_t>(position);
              for (int b = 0; b < 4; ++b) {
                text[static_cast<std::size_t>(b)] = static_cast<char>(p & 0xFF);
                p >>= 8;
              }
              for (int i = 0; i < parts; ++i) {
                const std::string type = Trim(key_type[i]);
                std::string part;
                if (type == "Y" || type == "P") {
                  part = FieldOf(record, ToPosition(key_position[i]), part_length[i]);
                } else if (type == "N") {
                  part = UpperAscii(
                      FieldOf(record, ToPosition(key_position[i]), part_length[i]));
                }
                // Key types other than Y, P or N still take up their length, as spaces, so later
                // parts keep their offsets.
                text += PadRight(std::move(part), static_cast<std::size_t>(part_length[i]));
              }
              InsertRecord(kSortTargetFile, text);
            }
            StepNext(kSortSourceFile, record, at_end);
            ThrowIfLocked(kSortSourceFile);
          }
        }
      }
    }
  } catch (const Abort& e) {
    platform::ShowError("Cvwsort has failed!\r\r" + e.message());
    result = kSortFailed;
  }

  // Finish: both file numbers are free again whatever happened above.
  try {
    // Each close has its own try, so a failure closing the source still lets the target be closed.
    if (IsFileOpen(kSortSourceFile)) CloseRecordFile(kSortSourceFile);
  } catch (const Abort& e) {
    platform::ShowError("Cvwsort has failed!\r\r" + e.message());
    result = kSortFailed;
  }
  try {
    if (IsFileOpen(kSortTargetFile)) {
      // An empty target sets kSortNothing whatever the result was before, including after a
      // failure in the loop, unless the close then fails.
      if (GetRecordCount(kSortTargetFile) == 0) result = kSortNothing;
      CloseRecordFile(kSortTargetFile);
    }
  } catch (const Abort& e) {
    platform::ShowError("Cvwsort has failed!\r\r" + e.message());
    result = kSortFailed;
  }
  return result;
}

}  // namespace cv
