// `cvrec check`: reads every record in physical order, walks every key and
// looks every record up by each of its key values, and reports where the
// keys and the records disagree.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "record_json.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "tool_support.h"

namespace cvrec {

namespace {

// File number the tool opens its record file under; the Closer in RunCheck closes it on every way
// out.
constexpr int kToolFile = 1;
// Only this many reports are printed; Report keeps counting past it for the totals.
constexpr size_t kMaxReports = 50;

// A record as physical order read it: its position from GetPosition and its first record_length
// bytes.
struct Record {
  int32_t pos;
  std::string bytes;
};

class Report {
 public:
  explicit Report(std::string path) : path_(std::move(path)) {}
  void Add(const std::string& text) {
    if (++count_ <= kMaxReports) std::printf("%s: %s\n", path_.c_str(), text.c_str());
  }
  size_t count() const { return count_; }

 private:
  std::string path_;
  size_t count_ = 0;
};

// The raw key value of `key` in `record` (the segments' bytes in order).
std::string KeyValue(const std::string& record, const KeySpec& key) {
  // Segment positions are 1-based: a segment at 5 of length 10 takes substr(4, 10); RunCheck has
  // already checked that every segment lies inside the record.
  std::string value;
  for (const SegmentSpec& s : key.segments) {
    value += record.substr(static_cast<size_t>(s.position - 1), static_cast<size_t>(s.length));
  }
  return value;
}

int64_t LittleEndian(const char* p, int length, bool is_signed) {
  uint64_t v = 0;
  // Assembles from the last byte down, so p[0] is least significant: FE FF of length 2 gives
  // 0xFFFE, which the sign extension below turns into -2.
  for (int i = length - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  // Length 8 skips extension: the value already fills 64 bits, and a 64-bit shift would be
  // undefined.
  if (is_signed && length < 8 && (v >> (8 * length - 1)) != 0) v |= ~uint64_t{0} << (8 * length);
  return static_cast<int64_t>(v);
}

// Orders two raw key values the way the record manager orders the key.
int CompareKeys(const std::string& a, const std::string& b, const KeySpec& key) {
  size_t at = 0;
  for (const SegmentSpec& s : key.segments) {
    const size_t n = static_cast<size_t>(s.length);
    int c = 0;
    // Types 1, 15 and 14 of length 1, 2, 4 or 8 are compared as little-endian integers, 14
    // unsigned; any other segment compares bytewise. So signed FF FF (-1) sorts before 01 00 (1)
    // here, where memcmp would put it after.
    const bool integer = s.type == 1 || s.type == 15 || s.type == 14;
    if (integer && (n == 1 || n == 2 || n == 4 || n == 8)) {
      const bool is_signed = s.type != 14;
      if (is_signed) {
        int64_t x = LittleEndian(a.data() + at, s.length, true);
        int64_t y = LittleEndian(b.data() + at, s.length, true);
        c = x < y ? -1 : x > y ? 1 : 0;
      } else {
        uint64_t x = static_cast<uint64_t>(LittleEndian(a.data() + at, s.length, false));
        uint64_t y = static_cast<uint64_t>(LittleEndian(b.data() + at, s.length, false));
        c = x < y ? -1 : x > y ? 1 : 0;
      }
    } else {
      c = std::memcmp(a.data() + at, b.data() + at, n);
    }
    // The first differing segment decides; at then moves to the next segment's bytes in the
    // concatenated value.
    if (c != 0) return c < 0 ? -1 : 1;
    at += n;
  }
  return 0;
}

std::string Describe(const Record& r, bool auto_key) {
  std::string text = "record at position " + std::to_string(r.pos);
  // With an auto-increment key 0, the first four bytes are shown as a signed number.
  if (auto_key && r.bytes.size() >= 4) {
    text += " (auto " + std::to_string(LittleEndian(r.bytes.data(), 4, true)) + ")";
  }
  return text;
}

bool IsPackedDecimal(std::string_view bytes) {
  for (size_t i = 0; i < 2 * bytes.size() - 1; ++i) {
    // Every nibble but the last, high nibble first, must be a digit 0-9; the last nibble is the
    // sign and must be F or D. Example: 12 3F passes, 12 3C fails.
    if (((static_cast<uint8_t>(bytes[i / 2]) >> (i % 2 == 0 ? 4 : 0)) & 15) > 9) return false;
  }
  const int sign = static_cast<uint8_t>(bytes.back()) & 15;
  return sign == 0x0F || sign == 0x0D;
}

int RunCheck(const std::string& argument, const std::string& layout_name) {
  const FileArgument file = SplitFileArgument(argument);
  const FileSpec spec = ReadFileSpec(file.path);
  const bool auto_key = !spec.keys.empty() && spec.keys[0].IsAutoIncrementOnFirstBytes();
  Report report(file.path);

  // The definition against the suite's own.
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    for (const SegmentSpec& s : spec.keys[k].segments) {
      // A segment must start at 1 or later and end within the record: 79:4 in an 80-byte record
      // ends at 82 and is reported.
      if (s.position < 1 || s.position + s.length - 1 > spec.record_length) {
        report.Add("key " + std::to_string(k) + ": segment " + std::to_string(s.position) + ":" +
                   std::to_string(s.length) + " lies outside the record length " +
                   std::to_string(spec.record_length));
      }
    }
  }
  if (report.count() > 0) return 1;  // key values cannot be taken from the records
  // Keeps the text after the last slash or backslash; with neither, npos + 1 wraps to 0 and the
  // whole path is the base name.
  const std::string base = file.path.substr(file.path.find_last_of("/\\") + 1);
  if (const cv::suite::SuiteFile* suite = cv::suite::FindSuiteFile(base);
      suite != nullptr && suite->record_length != spec.record_length) {
    report.Add("record length " + std::to_string(spec.record_length) + " where the suite's " +
               suite->name + " has " + std::to_string(suite->record_length));
  }
  std::optional<ToolLayout> layout;
  if (!layout_name.empty()) {
    layout = FindToolLayout(layout_name);
    // An unknown layout name stops the check with ToolError instead of counting as an
    // inconsistency.
    if (!layout) throw ToolError("no record layout \"" + layout_name + "\"");
    if (!RecordCodec::Fits(*layout, spec.record_length)) {
      report.Add("layout " + layout->name + " needs " + std::to_string(layout->Extent()) +
                 " bytes; the records have " + std::to_string(spec.record_length));
      // A layout longer than the record is reported and dropped, which skips the field checks
      // below.
      layout.reset();
    }
  }

  cv::OpenRecordFile(kToolFile, file.path);
  // Closes the file on every exit, exceptions included; a failing close is swallowed so the
  // destructor never throws.
  struct Closer {
    ~Closer() {
      try {
        cv::CloseRecordFile(kToolFile);
      } catch (const cv::Abort&) {
      }
    }
  } closer;
  const size_t length = static_cast<size_t>(spec.record_length);
  cv::TDynCharArr buffer(length, ' ');

  // Every record in physical order.
  std::vector<Record> records;
  // Position to index in records; a second record at the same position is reported and kept out of
  // records.
  std::map<int32_t, size_t> by_position;
  bool at_end = false;
  for (cv::StepFirst(kToolFile, buffer, at_end); !at_end; cv::StepNext(kToolFile, buffer, at_end)) {
    Record r{cv::GetPosition(kToolFile, buffer), buffer.substr(0, length)};
    if (!by_position.emplace(r.pos, records.size()).second) {
      report.Add("position " + std::to_string(r.pos) + " read twice in physical order");
      continue;
    }
    records.push_back(std::move(r));
  }
  if (static_cast<int64_t>(records.size()) != spec.records) {
    report.Add("the statistics count " + std::to_string(spec.records) + " records, " +
               std::to_string(records.size()) + " were read");
  }

  if (layout) {
    for (const Record& r : records) {
      // The suite's number headers share the file but not the layout.
      if (cv::suite::IsNumberHeader(layout->name, r.bytes)) continue;
      for (const ToolField& f : layout->fields) {
        std::string_view bytes = std::string_view(r.bytes).substr(static_cast<size_t>(f.offset),
                                                                  static_cast<size_t>(f.size));
        // Only 6-byte date fields are checked as file dates.
        if (f.date && f.size == 6 && !IsFileDate(bytes)) {
          report.Add(Describe(r, auto_key) + ": " + f.name + " \"" + BytesToText(bytes) +
                     "\" is not a file date");
        } else if (f.kind == FieldKind::kPacked && !IsPackedDecimal(bytes)) {
          report.Add(Describe(r, auto_key) + ": " + f.name + " " + ToHex(bytes) +
                     " is not a packed decimal");
        }
      }
    }
  }

  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const KeySpec& key = spec.keys[k];
    const std::string key_name = "key " + std::to_string(k);
    // Must precede ReadFirst so that the walk follows key k.
    cv::SetKeyNumber(kToolFile, static_cast<int>(k));
    // The key's order: every record once, values in order.
    std::vector<size_t> walk;
    // Position to index in walk, used to spot a position reached twice and to find where a
    // position stands in the key's order.
    std::map<int32_t, size_t> walk_index;
    cv::ReadFirst(kToolFile, buffer, at_end);
    while (!at_end) {
      const int32_t pos = cv::GetPosition(kToolFile, buffer);
      auto it = by_position.find(pos);
      // Three cases: a position physical order never gave, a position reached twice, or a new
      // record whose bytes and order are checked.
      if (it == by_position.end()) {
        report.Add(key_name + " leads to position " + std::to_string(pos) +
                   ", which physical order does not have");
      } else if (!walk_index.emplace(pos, walk.size()).second) {
        report.Add(key_name + " leads to " + Describe(records[it->second], auto_key) + " twice");
      } else {
        const Record& r = records[it->second];
        if (buffer.compare(0, length, r.bytes) != 0) {
          report.Add(key_name + " reads other bytes for " + Describe(r, auto_key));
        }
        if (!walk.empty()) {
          const Record& before = records[walk.back()];
          int c = CompareKeys(KeyValue(before.bytes, key), KeyValue(r.bytes, key), key);
          // A drop in value is always out of order; an equal value is out of order only when the
          // key's first segment does not allow duplicates.
          if (c > 0 || (c == 0 && !key.segments.front().duplicates)) {
            report.Add(key_name + ": " + Describe(r, auto_key) + " is out of order after " +
                       Describe(before, auto_key));
          }
        }
        walk.push_back(it->second);
      }
      cv::ReadNext(kToolFile, buffer, at_end);
    }
    if (walk.size() != records.size()) {
      report.Add(key_name + " leads to " + std::to_string(walk.size()) + " records of " +
                 std::to_string(records.size()));
    }
    // Where each run of equal values begins in the key's order, so that a
    // record's own run is known at once however many records share it.
    std::vector<size_t> run_start(walk.size());
    for (size_t i = 0; i < walk.size(); ++i) {
      const bool same = i > 0 && CompareKeys(KeyValue(records[walk[i - 1]].bytes, key),
                                             KeyValue(records[walk[i]].bytes, key), key) == 0;
      // Example: values A, A, B along the walk give run_start 0, 0, 2.
      run_start[i] = same ? run_start[i - 1] : i;
    }
    // Every record found by its own value: an equal read lands on the
    // first record of the value, and the key's order holds this record
    // among that value's records.
    for (const Record& r : records) {
      const std::string value = KeyValue(r.bytes, key);
      bool end = false;
      // An equal search for the record's own value must succeed.
      if (!cv::ReadByKey(kToolFile, value, buffer, end, cv::kSearchEqual)) {
        report.Add(key_name + ": " + Describe(r, auto_key) + " is not found by its value \"" +
                   BytesToText(value) + "\"");
        continue;
      }
      const int32_t found = cv::GetPosition(kToolFile, buffer);
      auto first = walk_index.find(found);
      auto own = walk_index.find(r.pos);
      // The equal read must land where the record's run of equal values
      // begins.
      const bool ok = first != walk_index.end() && own != walk_index.end() &&
                      first->second == run_start[own->second];
      if (!ok) {
        report.Add(key_name + ": the value of " + Describe(r, auto_key) +
                   " finds position " + std::to_string(found) + " instead");
      }
    }
  }

  // Reports past the first 50 were counted but not printed; this line gives how many.
  if (report.count() > kMaxReports) {
    std::printf("%s: ... %zu more\n", file.path.c_str(), report.count() - kMaxReports);
  }
  if (report.count() > 0) {
    std::printf("%s: %zu inconsistenc%s\n", file.path.c_str(), report.count(),
                report.count() == 1 ? "y" : "ies");
    return 1;
  }
  std::printf("%s: %zu record%s, %zu key%s: consistent\n", file.path.c_str(), records.size(),
              records.size() == 1 ? "" : "s", spec.keys.size(), spec.keys.size() == 1 ? "" : "s");
  return 0;
}

}  // namespace

// Options lives behind a shared_ptr that the returned runner keeps, so the values CLI11 parses
// into it are still there when the runner runs.
CommandRunner AddCheckCommand(CLI::App& app) {
  struct Options {
    std::string file, layout;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "check", "Check that every key of a record file agrees with its records");
  c->add_option("FILE", o->file, "Record file")->required();
  c->add_option("--layout", o->layout,
                "Also check the dates and packed decimals of this layout in every record");
  return [o] { return RunTool("check", [o] { return RunCheck(o->file, o->layout); }); };
}

}  // namespace cvrec
