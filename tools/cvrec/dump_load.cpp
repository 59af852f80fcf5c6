// `cvrec dump` and `cvrec load`: a record file's records as JSON lines and
// back (record_json.h describes the lines).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "cvengine/engine_api.h"
#include "engine_client.h"
#include "record_json.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "tool_support.h"

namespace cvrec {

namespace {

// File number the tool opens its file under.
constexpr int kToolFile = 1;

// The layout for a file: `--hex` none, `--layout` the one named, otherwise
// the one the file's name implies. An implied layout that does not fit the
// records is left aside with a note.
std::optional<ToolLayout> ChooseLayout(const FileArgument& file, const std::string& name,
                                       bool hex, int record_length, const char* command) {
  // With `--hex` there is no layout at all, so the codec writes every record as a hex line; dump
  // forbids `--hex` beside `--layout`, and load always passes false here.
  if (hex) return std::nullopt;
  // A named layout must both exist and fit the record length; either failure ends the command with
  // ToolError instead of falling back to hex, unlike the implied layout below.
  if (!name.empty()) {
    std::optional<ToolLayout> layout = FindToolLayout(name);
    if (!layout) {
      std::string known;
      // Builds the space-separated list of known names for the message, such as "CL FE ..." in the
      // test that asks for layout "NOPE".
      for (const std::string& n : ToolLayoutNames()) known += (known.empty() ? "" : " ") + n;
      throw ToolError("no record layout \"" + name + "\" (layouts: " + known + ")");
    }
    if (!RecordCodec::Fits(*layout, record_length)) {
      throw ToolError("layout " + layout->name + " needs " + std::to_string(layout->Extent()) +
                      " bytes; the records of " + file.path + " have " +
                      std::to_string(record_length));
    }
    return layout;
  }
  // Only this implied layout may be dropped quietly when it does not fit.
  std::optional<ToolLayout> layout = InferToolLayout(file);
  if (layout && !RecordCodec::Fits(*layout, record_length)) {
    // Loads take hex lines whatever the layout: only a dump tells.
    if (std::string(command) == "load") return std::nullopt;
    // The note goes to standard error, so standard output still holds nothing but JSON lines.
    std::fprintf(stderr,
                 "cvrec %s: %s: layout %s needs %d bytes, the records have %d: records as hex\n",
                 command, file.path.c_str(), layout->name.c_str(), layout->Extent(),
                 record_length);
    return std::nullopt;
  }
  return layout;
}

// Only a first key that is an auto-increment on the record's first bytes counts; a file with no
// keys gives false, and the result is handed to the codec as its third argument.
bool AutoKey(const FileSpec& spec) {
  return !spec.keys.empty() && spec.keys[0].IsAutoIncrementOnFirstBytes();
}

// Closes the tool's file when the scope ends.
class OpenFile {
 public:
  // Opening in the constructor and closing in the destructor ties the file to the scope, so a
  // ToolError thrown midway through a dump or load still closes it.
  explicit OpenFile(const std::string& path) { cv::OpenRecordFile(kToolFile, path); }
  ~OpenFile() {
    try {
      // A transaction still open is rolled back before the close; cv::Abort is swallowed because a
      // destructor that throws during unwinding would end the process.
      if (cv::TransactionFile() >= 0) cv::RollbackTransaction();
      cv::CloseRecordFile(kToolFile);
    } catch (const cv::Abort&) {
    }
  }
  // A copy would close the same file number a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

int RunDump(const std::string& argument, const std::string& layout_name, bool hex,
            const std::string& output, const std::string& dates) {
  // The spec is read before anything is opened, so its record length can decide whether the layout
  // fits.
  const FileArgument file = SplitFileArgument(argument);
  const FileSpec spec = ReadFileSpec(file.path);
  const std::optional<ToolLayout> layout =
      ChooseLayout(file, layout_name, hex, spec.record_length, "dump");
  // A null layout pointer selects hex; `--dates iso` reaches the codec only as a bool, and any
  // other value keeps the stored form.
  const RecordCodec codec(layout ? &*layout : nullptr, spec.record_length, AutoKey(spec),
                          dates == "iso");

  std::FILE* out = stdout;
  // `owned` holds only a file this command opened itself, so standard output is never passed to
  // fclose.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(nullptr, &std::fclose);
  if (!output.empty() && output != "-") {
    owned.reset(std::fopen(output.c_str(), "wb"));
    if (!owned) throw ToolError(output + ": cannot be written");
    out = owned.get();
  }
  OpenFile open(file.path);
  // The length comes from the open file, and the view below is cut to it, so the codec sees
  // exactly one record's bytes.
  const size_t length = static_cast<size_t>(cv::GetRecordLength(kToolFile));
  cv::TDynCharArr buffer(length, ' ');
  bool at_end = false;
  // Records come in physical order from StepFirst and then StepNext until at_end; an empty file
  // writes nothing and still returns 0.
  for (cv::StepFirst(kToolFile, buffer, at_end); !at_end; cv::StepNext(kToolFile, buffer, at_end)) {
    // An indent of -1 gives one compact line, ensure_ascii false writes non-ASCII text as is, and
    // the strict handler throws on invalid UTF-8 instead of replacing it.
    std::string line = codec.ToJson(std::string_view(buffer).substr(0, length))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    line += '\n';
    // A short write is an error; with no `-o` it is named "standard output".
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      throw ToolError((output.empty() ? std::string("standard output") : output) +
                      ": write failed");
    }
  }
  // The flush reports errors that buffered writes kept back from fwrite.
  if (std::fflush(out) != 0) throw ToolError("write failed");
  return 0;
}

// line_number is the 1-based input line, kept for messages; bytes is the record as the codec
// encoded it.
struct InputRecord {
  size_t line_number;
  std::string bytes;
};

// Every record of the input, or ToolError listing the bad lines.
std::vector<InputRecord> ReadRecords(std::istream& in, const std::string& input_name,
                                     const RecordCodec& codec) {
  std::vector<InputRecord> records;
  std::string errors;
  int bad = 0;
  std::string text;
  for (size_t number = 1; std::getline(in, text); ++number) {
    // A trailing carriage return is dropped, so CRLF input reads like LF input.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    try {
      nlohmann::json json;
      try {
        json = nlohmann::json::parse(text);
      } catch (const nlohmann::json::parse_error& e) {
        // The parser counts within the line: give its column, and its own
        // words without the library's prefix.
        std::string what = e.what();
        // The text after the ": " that follows "column" is the parser's own words; e.byte is the
        // position within this line, e.g. "column 25: not JSON: syntax error" for a 24-character
        // line cut off after a comma.
        const size_t words = what.find(": ", what.find("column"));
        what = words == std::string::npos ? what : what.substr(words + 2);
        throw ToolError("column " + std::to_string(e.byte) + ": not JSON: " + what);
      } catch (const nlohmann::json::exception& e) {
        throw ToolError(std::string("not JSON: ") + e.what());
      }
      // FromJson throws ToolError for a bad field; it is caught below with the JSON errors, so
      // reading goes on and every bad line is counted.
      records.push_back({number, codec.FromJson(json)});
    } catch (const ToolError& e) {
      // Every bad line is counted but only the first 20 are listed; 25 bad lines give 20 entries
      // and "... 5 more bad lines".
      if (++bad <= 20) {
        errors += "\n  " + input_name + " line " + std::to_string(number) + ": " + e.what();
      }
    }
  }
  // Only a stream failure is an error here; the fail state that getline leaves at end of input is
  // normal.
  if (in.bad()) throw ToolError(input_name + ": read failed");
  // Any bad line refuses the whole input before the record file is opened for writing.
  if (bad > 0) {
    if (bad > 20) errors += "\n  ... " + std::to_string(bad - 20) + " more bad lines";
    throw ToolError(std::to_string(bad) + " bad line" + (bad == 1 ? "" : "s") +
                    ", nothing was written:" + errors);
  }
  return records;
}

// The raw value of `key` in `record`.
std::string KeyValue(const std::string& record, const KeySpec& key) {
  // Segments are joined in key order from 1-based positions; segments at 5 (length 7) and 19
  // (length 1) give the bytes at indexes 4-10 and then 18, eight bytes in all.
  std::string value;
  for (const SegmentSpec& s : key.segments) {
    value += record.substr(static_cast<size_t>(s.position - 1), static_cast<size_t>(s.length));
  }
  return value;
}

// "key 1 (bytes 5-18) value "ACME001      1"" (bytes other than printable
// ASCII as \xNN), or "key 0 (auto-increment) value 12".
std::string KeyText(size_t k, const KeySpec& key, const std::string& value) {
  // The four bytes are read lowest first and shown as a signed 32-bit number: bytes 01 00 00 00
  // give 1, and ff ff ff ff give -1.
  if (key.IsAutoIncrementOnFirstBytes() && value.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(value[static_cast<size_t>(i)]);
    return "key " + std::to_string(k) + " (auto-increment) value " +
           std::to_string(static_cast<int32_t>(n));
  }
  std::string shown;
  for (unsigned char c : value) {
    // Quotes and backslashes are escaped as well, so the quoted value cannot be misread.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      // Five bytes hold "\x", two hex digits and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  std::string bytes;
  // Each segment is shown as an inclusive 1-based range: position 5, length 14 gives "5-18".
  for (const SegmentSpec& s : key.segments) {
    bytes += (bytes.empty() ? "" : ", ") + std::to_string(s.position) + "-" +
             std::to_string(s.position + s.length - 1);
  }
  return "key " + std::to_string(k) + " (bytes " + bytes + ") value \"" + shown + "\"";
}

// The keys whose values must be unique. An auto-increment value of zero is
// numbered by the record manager and never repeats.
bool UniqueValue(const KeySpec& key, const std::string& value) {
  // The first segment's duplicates flag decides for the whole key, and a key with no segments is
  // never checked.
  if (key.segments.empty() || key.segments.front().duplicates) return false;
  // Four zero bytes are auto 0, a record still to be numbered, so any number of them may be
  // loaded.
  if (key.IsAutoIncrementOnFirstBytes() && value == std::string(4, '\0')) return false;
  return true;
}

// Refuses input lines that repeat a unique key value of an earlier line.
void CheckUniqueValues(const FileSpec& spec, const std::vector<InputRecord>& records,
                       const std::string& input_name) {
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    std::map<std::string, size_t> seen;
    for (const InputRecord& r : records) {
      const std::string value = KeyValue(r.bytes, spec.keys[k]);
      if (!UniqueValue(spec.keys[k], value)) continue;
      auto [it, added] = seen.emplace(value, r.line_number);
      if (!added) {
        throw ToolError(input_name + " line " + std::to_string(r.line_number) + ": duplicate " +
                        KeyText(k, spec.keys[k], value) + ", as on line " +
                        std::to_string(it->second) + ". Nothing was written.");
      }
    }
  }
}

// Inserts every record into `path` in one transaction; on a refused insert
// rolls back and throws ToolError naming the input line (and, for a value
// the file already holds, the key).
void InsertAll(const std::string& path, const FileSpec& spec,
               const std::vector<InputRecord>& records, const std::string& input_name) {
  // Duplicates within the input are refused before the file is opened, so the file is not touched.
  CheckUniqueValues(spec, records, input_name);
  OpenFile open(path);
  // All inserts share one transaction, so a refused record undoes every record before it.
  cv::BeginTransaction();
  for (const InputRecord& r : records) {
    try {
      cv::InsertRawRecord(kToolFile, r.bytes);
    } catch (const cv::Abort& e) {
      std::string reason = OneLine(e.what());
      // A closing full stop makes the reason a sentence ahead of " Nothing was written.".
      if (!reason.empty() && reason.back() != '.') reason += '.';
      // For a duplicate key, each unique key's value is looked up with an equal search on that
      // key. The first key whose value is found replaces the engine's reason. If no value is
      // found, or a lookup aborts, the engine's own words stay.
      if (e.status() == cvengine::kDuplicateKey) {
        // Which unique value the file holds already.
        cv::TDynCharArr buffer(static_cast<size_t>(spec.record_length), ' ');
        for (size_t k = 0; k < spec.keys.size(); ++k) {
          const std::string value = KeyValue(r.bytes, spec.keys[k]);
          if (!UniqueValue(spec.keys[k], value)) continue;
          bool at_end = false;
          try {
            cv::SetKeyNumber(kToolFile, static_cast<int>(k));
            if (cv::ReadByKey(kToolFile, value, buffer, at_end, cv::kSearchEqual)) {
              reason = "duplicate " + KeyText(k, spec.keys[k], value) +
                       ": the file already holds it.";
              break;
            }
          } catch (const cv::Abort&) {
            break;
          }
        }
      }
      // The rollback comes before the throw, so records inserted for earlier lines are dropped.
      cv::RollbackTransaction();
      throw ToolError(input_name + " line " + std::to_string(r.line_number) + ": " + reason +
                      " Nothing was written.");
    }
  }
  // The commit runs only after every record was inserted.
  cv::CommitTransaction();
}

bool Exists(const std::string& path) {
  bool exists = false;
  // A non-zero engine status is an error of its own; only status 0 makes the flag meaningful.
  if (int16_t status = cvengine::RecordFileExists(path, &exists); status != 0) {
    throw ToolError(path + ": " + StatusMessage(status));
  }
  return exists;
}

int RunLoad(const std::string& argument, const std::string& layout_name,
            const std::string& input, const std::string& spec_path, bool replace) {
  const FileArgument file = SplitFileArgument(argument);
  FileSpec spec;
  // With `--spec` the file is created from the JSON spec; without it, the existing file's spec is
  // read and the records are added to it.
  if (!spec_path.empty()) {
    std::ifstream in(spec_path, std::ios::binary);
    if (!in) throw ToolError(spec_path + ": cannot be read");
    try {
      spec = SpecFromJson(nlohmann::json::parse(in));
    } catch (const nlohmann::json::exception& e) {
      throw ToolError(spec_path + ": not JSON: " + e.what());
    } catch (const ToolError& e) {
      throw ToolError(spec_path + ": " + e.what());
    }
    // An existing file is refused before the input is read, unless `--replace` is given; the test
    // refuses even empty input this way.
    if (!replace && Exists(file.path)) {
      throw ToolError(file.path + ": the file already exists (--replace replaces it)");
    }
  } else {
    spec = ReadFileSpec(file.path);
  }
  const std::optional<ToolLayout> layout =
      ChooseLayout(file, layout_name, false, spec.record_length, "load");
  const RecordCodec codec(layout ? &*layout : nullptr, spec.record_length, AutoKey(spec));

  std::vector<InputRecord> records;
  // An empty input name or "-" reads standard input, which messages call "input".
  if (input.empty() || input == "-") {
    records = ReadRecords(std::cin, "input", codec);
  } else {
    std::ifstream in(input, std::ios::binary);
    if (!in) throw ToolError(input + ": cannot be read");
    records = ReadRecords(in, input, codec);
  }
  const std::string input_name = input.empty() || input == "-" ? "input" : input;

  if (spec_path.empty()) {
    InsertAll(file.path, spec, records, input_name);
  } else {
    // A new file is filled under a work name beside it and put in place by
    // one copy, so that a refused record leaves the old file (or none).
    const std::string work = file.path + ".cvrec-load-" + std::to_string(::getpid());
    CreateFromSpec(work, spec, true);
    try {
      InsertAll(work, spec, records, input_name);
      // The target is replaced only after every record has been committed to the work file; a
      // refused record never reaches this copy.
      if (int16_t status = cvengine::CopyRecordFile(work, file.path); status != 0) {
        throw ToolError(file.path + ": cannot be written: " + StatusMessage(status));
      }
    } catch (...) {
      cvengine::DeleteRecordFile(work);
      throw;
    }
    // On success the work file is removed too; only the copy remains.
    cvengine::DeleteRecordFile(work);
  }
  // The count goes to standard error, so standard output stays empty.
  std::fprintf(stderr, "cvrec load: %zu record%s loaded into %s\n", records.size(),
               records.size() == 1 ? "" : "s", file.path.c_str());
  return 0;
}

}  // namespace

CommandRunner AddDumpCommand(CLI::App& app) {
  struct Options {
    std::string file, layout, output, dates = "file";
    bool hex = false;
  };
  // The options live in a shared_ptr: CLI11 keeps pointers to these fields after this function
  // returns, and the runner's copy of `o` keeps them alive.
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "dump", "Write every record of a file as one JSON line, in physical order");
  c->add_option("FILE", o->file,
                "Record file; a \";CODE\" or \";RES:NAME\" suffix chooses the layout")
      ->required();
  CLI::Option* layout = c->add_option(
      "--layout", o->layout,
      "Decode with this layout: a file code (FE, CA, CL, ...) or a record definition "
      "(BILLS, YCASE, ...)");
  // excludes() makes `--hex` with `--layout` a parse error; the test expects only a non-zero exit.
  c->add_flag("--hex", o->hex, "Write the records as hex, without a layout")->excludes(layout);
  c->add_option("-o,--output", o->output, "Write to this file instead of standard output");
  c->add_option("--dates", o->dates,
                "file: dates as stored (YYMMDD); iso: as calendar dates YYYY-MM-DD "
                "(load takes either)")
      ->check(CLI::IsMember({"file", "iso"}));
  return [o] {
    return RunTool("dump", [o] {
      return RunDump(o->file, o->layout, o->hex, o->output, o->dates);
    });
  };
}

CommandRunner AddLoadCommand(CLI::App& app) {
  struct Options {
    std::string file, layout, input, spec;
    bool replace = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "load", "Insert records from JSON lines (as `cvrec dump` writes them) in one transaction");
  c->add_option("FILE", o->file,
                "Record file; a \";CODE\" or \";RES:NAME\" suffix chooses the layout")
      ->required();
  // Load has no `--hex` or `--dates`; the help text says load takes dates in either form.
  c->add_option("--layout", o->layout, "Layout of the lines (as for dump)");
  c->add_option("-i,--input", o->input, "Read the lines from this file instead of standard input");
  c->add_option("--spec", o->spec,
                "Create FILE from this JSON specification (`cvrec stat --json`) and load it");
  c->add_flag("--replace", o->replace, "With --spec: replace an existing file");
  return [o] {
    return RunTool("load", [o] {
      return RunLoad(o->file, o->layout, o->input, o->spec, o->replace);
    });
  };
}

}  // namespace cvrec
