// `cvrec load` on any lines: the input's lines are loaded into a suite
// file (its layout chosen by the file's name, or none: hex records), and
// whatever was loaded must leave the file consistent (`cvrec check`).
//
// Input: one byte choosing the file, then the JSON lines.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <iterator>
#include <string>

#include "commands.h"
#include "fuzz_support.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace {

struct LoadTarget {
  const char* suite_file;  // the file's specification
  const char* name;        // the name it is loaded under (its layout)
  const char* suffix;      // a file code or definition after the name
};

constexpr LoadTarget kTargets[] = {
    {cv::suite::kFeeFile, "Fee.cf", ""},
    {cv::suite::kCaseFile, "YCase.cf", ""},
    {cv::suite::kBillFile, "Bill.cf", ""},
    {cv::suite::kClientFile, "YClient.cf", ""},
    {cv::suite::kTrDescFile, "TrDesc.cf", ""},
    {cv::suite::kFeeFile, "plain.dat", ""},
    {cv::suite::kCaseFile, "cases.dat", ";RES:YCASE"},
    {cv::suite::kHistoryBillFile, "HBill.cf", ""},
};

int RunCommand(cvrec::CommandRunner (*add)(CLI::App&), const std::string& line) {
  CLI::App app;
  cvrec::CommandRunner run = add(app);
  app.parse(line, false);
  return run();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::QuietRecordLayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const LoadTarget& target = kTargets[data[0] % std::size(kTargets)];
  const std::string dir = cv::fuzz::FreshDirectory();
  const std::string path = dir + "/" + target.name;
  const std::string input = dir + "/lines.json";
  cv::fuzz::WriteWholeFile(input, cv::fuzz::Text(data + 1, size - 1));
  cv::fuzz::QuietOutput quiet;
  cv::suite::CreateSuiteFile(path, *cv::suite::FindSuiteFile(target.suite_file), true);
  cv::StopRecordEngine();
  RunCommand(&cvrec::AddLoadCommand, "load " + path + target.suffix + " -i " + input);
  if (RunCommand(&cvrec::AddCheckCommand, "check " + path) != 0) {
    cv::fuzz::Fail("the file is not consistent after loading the input");
  }
  return 0;
}
