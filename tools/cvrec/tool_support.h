// Pieces shared by the file subcommands of cvrec (ls, stat, create, dump,
// load, copy, delete, check, backup): failures, file arguments, the engine
// stat of a record file and file specifications in JSON.
#ifndef TOOLS_CVREC_TOOL_SUPPORT_H
#define TOOLS_CVREC_TOOL_SUPPORT_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvrec {

// A failure of a subcommand; RunTool prints it and the command ends with
// exit status 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a subcommand's body. ToolError, cv::Abort and other exceptions are
// printed as "cvrec NAME: message" on standard error and give 1. Installs
// the tool's message service first (boxes go to standard error; questions
// such as "A record lock was encountered.  Retry?" are answered No, so a
// lock held by another program ends the command instead of waiting for
// ever). Stops the record manager at the end.
int RunTool(const char* name, const std::function<int()>& body);

// The record layer's texts on one line: "\r" line breaks become blanks.
std::string OneLine(std::string_view text);

// "Engine status N: description".
std::string StatusMessage(int status);

// A file argument: a path, optionally followed by ";" and a file code
// ("Fee.cf;FE") or ";RES:" and a record-definition name
// ("ycase.cf;RES:YCASE"), as the suite names its files.
struct FileArgument {
  std::string path;        // without the suffix
  std::string code;        // "FE", or ""
  std::string definition;  // "YCASE", or ""
};
FileArgument SplitFileArgument(const std::string& argument);

// `directory` + "/" + `name`.
std::string JoinPath(const std::string& directory, const std::string& name);

// ---------------------------------------------------------------------------
// File specifications: what the engine's stat returns and create takes.

struct SegmentSpec {
  int position = 0;  // 1-based
  int length = 0;
  bool duplicates = false;
  bool modifiable = false;
  bool auto_increment = false;
  int type = 0;  // extended type: 0 string, 15 auto-increment, others kept
};

struct KeySpec {
  std::vector<SegmentSpec> segments;
  int Length() const;
  // Key 0 of the suite's files: one 4-byte auto-increment segment on 1-4.
  bool IsAutoIncrementOnFirstBytes() const;
};

struct FileSpec {
  int record_length = 0;
  int page_size = 4096;
  int file_flags = 0;
  int64_t records = 0;  // stat only
  std::vector<KeySpec> keys;

  bool KeyOnly() const { return (file_flags & 16) != 0; }
};

// Reads the stat bytes the engine returns (16 bytes, then 16 per segment).
// Throws ToolError when they are cut short.
FileSpec ParseStatBytes(std::string_view bytes);

// Throws ToolError unless `directory` holds a record store (a read must
// not make one).
void RequireStore(const std::string& directory);

// The directory part of a file argument ("." for a bare name).
std::string DirectoryOf(const std::string& path);

// The specification of record file `path` (opened and closed again through
// the engine). Throws ToolError naming the file, also when its directory
// holds no record store.
FileSpec ReadFileSpec(const std::string& path);

// The JSON form: {"record_length":80,"page_size":4096,"key_only":false,
// "records":3,"keys":[[{"position":1,"length":4,"duplicates":false,
// "modifiable":false,"autoincrement":true}],...]}. "records" is left out
// when `with_records` is false.
nlohmann::ordered_json SpecToJson(const FileSpec& spec, bool with_records = true);

// Reads the JSON form. Also takes the short names of `cvrec exec create`
// (reclen, pagesize, keyonly, pos, len, dup, mod, autoinc) and keys given
// as {"segments":[...]}. "records" is ignored. Throws ToolError naming the
// faulty member ("keys[1][0].length: ...").
FileSpec SpecFromJson(const nlohmann::json& json);

// Creates `path` with `spec` through the record layer's CreateRecordFile.
// Without `replace` an existing file is refused. Throws ToolError with the
// layer's reason.
void CreateFromSpec(const std::string& path, const FileSpec& spec, bool replace);

// ---------------------------------------------------------------------------
// Hex and the byte-per-character text form of the dumps.

std::string ToHex(std::string_view bytes);
// Throws ToolError on odd length or a non-hex digit.
std::string FromHex(std::string_view hex);

// Each byte as one character U+0000-U+00FF, in UTF-8 (exact for any bytes).
std::string BytesToText(std::string_view bytes);
// The inverse; throws ToolError on a character above U+00FF or bad UTF-8.
std::string TextToBytes(std::string_view utf8);

}  // namespace cvrec

#endif  // TOOLS_CVREC_TOOL_SUPPORT_H
