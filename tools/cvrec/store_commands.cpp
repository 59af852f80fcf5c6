// `cvrec ls` and `cvrec backup`: the record files of a directory's store,
// and a consistent copy of the whole store.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_client.h"
#include "tool_support.h"

namespace cvrec {

namespace {

// Used by ls and, after a copy, to count the files. Status 12 gets its own message; any other
// nonzero status is thrown with the record manager's message.
std::vector<std::string> StoreFiles(const std::string& directory) {
  RequireStore(directory);
  std::vector<std::string> names;
  if (int16_t status = cvengine::ListRecordFiles(directory, &names); status != 0) {
    if (status == 12) throw ToolError(directory + ": no such directory, or it holds no record files");
    throw ToolError(directory + ": the record files cannot be listed: " + StatusMessage(status));
  }
  return names;
}

// Sums the segments of all keys. For example, keys of 2 and 3 segments give 5.
int SegmentCount(const FileSpec& spec) {
  int segments = 0;
  for (const KeySpec& key : spec.keys) segments += static_cast<int>(key.segments.size());
  return segments;
}

// Prints one line per file; returns 1 when a file could not be read.
int ListFiles(const std::string& directory, bool json) {
  // A store that cannot be listed aborts the command. A single file that cannot be read only sets
  // the exit status.
  const std::vector<std::string> names = StoreFiles(directory);
  int result = 0;
  // The header is printed only for text output, so --json output stays one object per line.
  if (!json) std::printf("%-20s %7s %5s %9s %10s\n", "file", "reclen", "keys", "segments", "records");
  for (const std::string& name : names) {
    FileSpec spec;
    try {
      spec = ReadFileSpec(JoinPath(directory, name));
    } catch (const ToolError& e) {
      // The error goes to stderr and the loop goes on with the remaining files. The command then
      // returns 1.
      std::fprintf(stderr, "cvrec ls: %s\n", e.what());
      result = 1;
      continue;
    }
    if (json) {
      nlohmann::ordered_json line;
      line["name"] = name;
      line["record_length"] = spec.record_length;
      line["keys"] = spec.keys.size();
      line["segments"] = SegmentCount(spec);
      line["records"] = spec.records;
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%-20s %7d %5zu %9d %10lld\n", name.c_str(), spec.record_length,
                  spec.keys.size(), SegmentCount(spec), static_cast<long long>(spec.records));
    }
  }
  return result;
}

int RunBackup(const std::string& directory, const std::string& target, const std::string& backend) {
  namespace fs = std::filesystem;
  RequireStore(directory);
  std::error_code error;
  // Because of the error_code overload, a missing target gives a not-found status instead of an
  // exception.
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw ToolError(target + ": not a directory; nothing was copied");
  }
  // The folders made here are taken away again when the copy fails, so that
  // a failed backup leaves nothing behind.
  fs::path made;
  // Finds the topmost folder that create_directories will make. For example, for /b/new/copy with
  // only /b present, first ends as /b/new, so removing it takes away every folder made. The loop
  // stops at the root, where a path is its own parent.
  if (!fs::exists(status)) {
    fs::path first = fs::absolute(target, error);
    while (!first.empty() && first.has_parent_path() && first != first.parent_path() &&
           !fs::exists(first.parent_path(), error)) {
      first = first.parent_path();
    }
    fs::create_directories(target, error);
    if (error) throw ToolError(target + ": cannot be made: " + error.message());
    made = first;
  }
  // The backend name goes before the target as "backend:target". An empty backend copies within
  // the same backend.
  const std::string destination = backend.empty() ? target : backend + ":" + target;
  if (int16_t code = cvengine::BackupRecordStore(directory, destination); code != 0) {
    // Only folders made above are removed. A target that existed before is left as it was.
    if (!made.empty()) fs::remove_all(made, error);
    std::string reason = StatusMessage(code);
    if (code == 59) reason = "it already holds record files (" + reason + ")";
    throw ToolError("backup of " + directory + " in " + target + " failed: " + reason);
  }
  // The copy on another backend is counted where it came from.
  const std::vector<std::string> names = StoreFiles(backend.empty() ? target : directory);
  std::fprintf(stderr, "cvrec backup: %zu record file%s of %s copied to %s\n", names.size(),
               names.size() == 1 ? "" : "s", directory.c_str(), target.c_str());
  return 0;
}

}  // namespace

// The options live in a shared_ptr. The references CLI11 binds and the returned runner stay valid
// after this function returns.
CommandRunner AddLsCommand(CLI::App& app) {
  struct Options {
    std::string directory;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "ls", "List the record files of a directory: record length, keys, segments, records");
  c->add_option("DIR", o->directory, "Data directory")->required();
  c->add_flag("--json", o->json, "One JSON object per file");
  // Parsing fills *o first. The runner reads it only when the command is chosen.
  return [o] { return RunTool("ls", [o] { return ListFiles(o->directory, o->json); }); };
}

CommandRunner AddBackupCommand(CLI::App& app) {
  struct Options {
    std::string directory, target, backend;
  };
  auto o = std::make_shared<Options>();
  CLI::App* c = app.add_subcommand(
      "backup",
      "Copy every record file of a directory, as they stand at one moment, into another "
      "directory while other programs go on using them");
  c->add_option("DIR", o->directory, "Data directory")->required();
  c->add_option("DEST", o->target, "Directory for the copy (made when missing; must hold no record files)")
      ->required();
  // IsMember limits the backend to sqlite or postgres. Leaving the option out keeps the copy on
  // the source's backend.
  c->add_option("--to-backend", o->backend,
                "Make the copy on this backend of the record manager (moving an office between the embedded "
                "store and a database server; the server's connection string as for the record manager)")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  return [o] { return RunTool("backup", [o] { return RunBackup(o->directory, o->target, o->backend); }); };
}

}  // namespace cvrec
