/*
 * Makes a data directory and its program folder from the catalogue, then writes an office's
 * records into the new files. MakeDataDirectory refuses a populated data directory before creating
 * anything, then creates each init-made file and fills it. InitDataDirectory and MakeDemoOffice
 * differ only in the office they pass: the start records or a built demo office.
 */
#include "suite_init.h"

#include <filesystem>
#include <system_error>

#include "records/abort.h"
#include "suite_store.h"

namespace cv::suite {

namespace {

// The error_code overload reports failure instead of throwing. The is_directory check also rejects
// a path that exists as an ordinary file.
void MakeDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir)) {
    throw Abort("Unable to create the folder " + dir + ": " + error.message());
  }
}

}  // namespace

void MakeDataDirectory(const InitOptions& options, const Office& office) {
  if (options.data_dir.empty()) throw Abort("No data directory given.");
  if (options.program_dir.empty()) throw Abort("No program directory given.");
  MakeDirectory(options.data_dir);
  MakeDirectory(options.program_dir);

  // Refuse a data directory that already holds the suite's files before
  // anything is changed.
  if (!options.replace) {
    // Collects every data file already present, so the message names all of them and nothing has
    // been created yet.
    std::string present;
    for (const SuiteFile& f : SuiteFiles()) {
      if (f.made_by != MadeBy::kInit || f.place != Place::kDataDirectory) continue;
      if (RecordFileExists(JoinPath(options.data_dir, f.name))) {
        present += (present.empty() ? "" : ", ") + f.name;
      }
    }
    if (!present.empty()) {
      throw Abort(options.data_dir + " already holds suite files (" + present +
                  "). Use --force to replace them.");
    }
  }

  for (const SuiteFile& f : SuiteFiles()) {
    if (f.made_by != MadeBy::kInit) continue;
    const bool in_data = f.place == Place::kDataDirectory;
    const std::string path =
        JoinPath(in_data ? options.data_dir : options.program_dir, f.name);
    // Program-folder files are shared by data directories and are kept when present. Data files
    // always get here, because the check above has already refused them.
    if (!in_data && !options.replace && RecordFileExists(path)) continue;
    CreateSuiteFile(path, f, options.replace);
    if (!in_data && options.program_files_made) options.program_files_made->push_back(f.name);

    std::vector<std::string> program_records;
    const std::vector<std::string>* records = nullptr;
    if (in_data) {
      auto it = office.records.find(f.name);
      if (it != office.records.end()) records = &it->second;
    } else if (f.name == kWorkstationFile) {
      for (const auto& [number, name] : options.workstations) {
        program_records.push_back(WorkstationRecord(number, name));
      }
      records = &program_records;
    }
    if (records == nullptr || records->empty()) continue;
    // Progress is reported for the counts InsertRecords passes in: each multiple of 100000 and the
    // final total. For example, 250000 records produce lines at 100000, 200000 and 250000.
    InsertRecords(path, *records, 20000, [&](size_t done) {
      if (options.progress && (done == records->size() || done % 100000 == 0)) {
        options.progress(f.name + ": " + std::to_string(done) + " records");
      }
    });
  }
}

void InitDataDirectory(const InitOptions& options) {
  Office office;
  AddStartRecords(&office);
  MakeDataDirectory(options, office);
}

Office MakeDemoOffice(const InitOptions& options, const DemoOptions& demo) {
  Office office = BuildDemoOffice(demo);
  MakeDataDirectory(options, office);
  // The records have already been written, so they are dropped and the caller gets the office
  // without them.
  office.records.clear();
  return office;
}

}  // namespace cv::suite
