// The billing generator's list-file reader on a list file whose records are
// the input.
//
// Input: one byte choosing the key the list names matters by (and a record
// length of the list file's own), then the records' bytes.
#include <cstdint>
#include <string>

#include "billing_files.h"
#include "fuzz_support.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "billing/run_params.h"
#include "suite_catalogue.h"

namespace {
constexpr int kListFile = 17;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::BillingDataDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = cv::fuzz::BillingDataDirectory();
  const int key = 1 + data[0] % 3;
  const int length = (data[0] & 0x80) ? 8 + (data[0] & 0x3F) : 0;
  const int record_length = length > 0 ? length : cv::suite::FindSuiteFile(cv::suite::kListFile)->record_length;
  const std::string path = dir + "/LISTC";
  if (!cv::fuzz::MakeFuzzedFile(path, cv::suite::kListFile, length,
                                cv::fuzz::CutRecords(cv::fuzz::Text(data + 1, size - 1),
                                                     static_cast<size_t>(record_length), 20))) {
    return 0;
  }
  cv::SetKeyNumber(cv::kCaseFile, key);
  try {
    for (const std::string& entry : cv::ReadListFile(kListFile, path + ";LI", key)) {
      if (entry.size() < 38) cv::fuzz::Fail("a list entry without its dates: \"" + entry + "\"");
    }
  } catch (const cv::Abort&) {
  }
  if (cv::IsFileOpen(kListFile)) cv::CloseRecordFile(kListFile);
  return 0;
}
