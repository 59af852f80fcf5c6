// `cvrec stat`, `cvrec create`, `cvrec copy` and `cvrec delete`: a record
// file's definition, creating one from a JSON specification, and the
// engine's file operations.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "commands.h"
#include "engine_client.h"
#include "tool_support.h"

namespace cvrec {

namespace {

// Segments are written as position:length joined by " + ", followed by the total from
// key.Length(). The flags are read from the first segment alone. For example, segments 5:7 and
// 12:7 give "key 1: 5:7 + 12:7 (14 bytes) duplicates modifiable".
std::string KeyLine(size_t k, const KeySpec& key) {
  std::string line = "key " + std::to_string(k) + ":";
  for (size_t i = 0; i < key.segments.size(); ++i) {
    const SegmentSpec& s = key.segments[i];
    line += (i == 0 ? " " : " + ") + std::to_string(s.position) + ":" + std::to_string(s.length);
  }
  line += " (" + std::to_string(key.Length()) + " bytes)";
  // Because flags come from front(), each key passed here must hold at least one segment.
  const SegmentSpec& first = key.segments.front();
  if (first.auto_increment) line += " auto-increment";
  // Types 0 and 15 print nothing; any other type is shown as its number.
  if (first.type != 0 && first.type != 15) line += " type " + std::to_string(first.type);
  line += first.duplicates ? " duplicates" : " unique";
  if (first.modifiable) line += " modifiable";
  return line;
}

// A ";CODE" suffix on the argument is dropped by SplitFileArgument before the file is read. The
// output is either one JSON line or labelled text lines, and both paths return 0.
int RunStat(const std::string& argument, bool json) {
  const std::string path = SplitFileArgument(argument).path;
  FileSpec spec = ReadFileSpec(path);
  if (json) {
    // This JSON is the form RunCreate parses, so stat output can be piped back into create.
    std::printf("%s\n", SpecToJson(spec).dump().c_str());
    return 0;
  }
  std::printf("file: %s\n", path.c_str());
  std::printf("record length: %d\n", spec.record_length);
  std::printf("page size: %d\n", spec.page_size);
  std::printf("file flags: %d%s\n", spec.file_flags, spec.KeyOnly() ? " (key-only)" : "");
  std::printf("records: %lld\n", static_cast<long long>(spec.records));
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    std::printf("%s\n", KeyLine(k, spec.keys[k]).c_str());
  }
  return 0;
}

// The text of `path`, or of standard input for "-".
std::string ReadInput(const std::string& path) {
  if (path == "-") {
    // Reads all of standard input up to end of file.
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Binary mode keeps the bytes as they are, with no line-ending translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both the parse failure and the specification failure are re-thrown with the spec path in front,
// e.g. "spec.json: not JSON: ...". This way the message names the input at fault rather than the
// record file. CreateFromSpec receives replace to decide whether an existing file may be
// overwritten.
int RunCreate(const std::string& argument, const std::string& spec_path, bool replace) {
  const std::string path = SplitFileArgument(argument).path;
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(ReadInput(spec_path));
  } catch (const nlohmann::json::exception& e) {
    throw ToolError(spec_path + ": not JSON: " + e.what());
  }
  FileSpec spec;
  try {
    spec = SpecFromJson(json);
  } catch (const ToolError& e) {
    throw ToolError(spec_path + ": " + e.what());
  }
  CreateFromSpec(path, spec, replace);
  return 0;
}

// A nonzero engine status becomes a ToolError carrying its message. Only a zero status returns the
// engine's answer.
bool Exists(const std::string& path) {
  bool exists = false;
  if (int16_t status = cvengine::RecordFileExists(path, &exists); status != 0) {
    throw ToolError(path + ": " + StatusMessage(status));
  }
  return exists;
}

int RunCopy(const std::string& source_argument, const std::string& target_argument,
            bool replace) {
  const std::string source = SplitFileArgument(source_argument).path;
  const std::string target = SplitFileArgument(target_argument).path;
  // The source is checked first, so a missing source is reported under its own path before the
  // target is looked at.
  if (!Exists(source)) throw ToolError(source + ": " + StatusMessage(12));
  // Without --replace, an existing target is refused before the engine copies anything, so its
  // records stay as they were.
  if (!replace && Exists(target)) {
    throw ToolError(target + ": the file already exists (--replace replaces it)");
  }
  if (int16_t status = cvengine::CopyRecordFile(source, target); status != 0) {
    throw ToolError("copy of " + source + " to " + target + " failed: " + StatusMessage(status));
  }
  return 0;
}

int RunDelete(const std::string& argument) {
  const std::string path = SplitFileArgument(argument).path;
  if (int16_t status = cvengine::DeleteRecordFile(path); status != 0) {
    throw ToolError(path + ": cannot be deleted: " + StatusMessage(status));
  }
  return 0;
}

}  // namespace

// The options live in a shared_ptr because CLI11 writes parsed values through the references given
// to add_option. The returned runner reads them after this function has returned, and shared
// ownership keeps the storage alive for both.
CommandRunner AddStatCommand(CLI::App& app) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "stat", "Show a record file's record length, page size, flags, keys and record count");
  c->add_option("FILE", o->file, "Record file (a \";CODE\" suffix is ignored)")->required();
  c->add_flag("--json", o->json,
              "Print the definition as JSON, in the form `cvrec create` takes");
  // main calls this runner only for the subcommand that was parsed.
  return [o] { return RunTool("stat", [o] { return RunStat(o->file, o->json); }); };
}

CommandRunner AddCreateCommand(CLI::App& app) {
  struct Options {
    std::string file, spec;
    bool replace = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "create", "Create a record file from a JSON key specification (see README.md)");
  c->add_option("FILE", o->file, "Record file to create")->required();
  c->add_option("SPEC", o->spec, "JSON specification file, or - for standard input")->required();
  c->add_flag("--replace", o->replace, "Replace an existing file (its records are lost)");
  return [o] {
    return RunTool("create", [o] { return RunCreate(o->file, o->spec, o->replace); });
  };
}

CommandRunner AddCopyCommand(CLI::App& app) {
  struct Options {
    std::string source, target;
    bool replace = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "copy", "Copy a record file with its records, positions and keys");
  c->add_option("SOURCE", o->source, "Record file to copy")->required();
  c->add_option("TARGET", o->target, "New record file")->required();
  c->add_flag("--replace", o->replace, "Replace an existing target file");
  return [o] {
    return RunTool("copy", [o] { return RunCopy(o->source, o->target, o->replace); });
  };
}

CommandRunner AddDeleteCommand(CLI::App& app) {
  // Delete has a single option, so a shared string is enough in place of an Options struct.
  auto file = std::make_shared<std::string>();
  CLI::App* c = app.add_subcommand("delete", "Delete a record file");
  c->add_option("FILE", *file, "Record file to delete")->required();
  return [file] { return RunTool("delete", [file] { return RunDelete(*file); }); };
}

}  // namespace cvrec
