// The billing generator's run-parameter reader on a run-parameter file
// whose records are the input.
//
// Input: one byte choosing the record length (the suite's, or a length of
// its own to reach the short-record refusal), then the records' bytes.
// Every failure the reader may raise is one of its documented ones; the
// file is gone afterwards whatever happened.
#include <cstdint>
#include <string>

#include "billing_files.h"
#include "fuzz_support.h"
#include "platform/files.h"
#include "records/abort.h"
#include "records/date_time.h"
#include "billing/run_params.h"
#include "suite_catalogue.h"

namespace {

class View : public cv::RunParametersView {
 public:
  void SetLabelText(cv::StatusLabel, const std::string&) override {}
  void SetLabelEnabled(cv::StatusLabel, bool) override {}
  void RepaintLabel(cv::StatusLabel) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::BillingDataDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = cv::fuzz::BillingDataDirectory();
  const int length = data[0] < 128 ? 0 : 200 + (data[0] - 128);
  const int record_length = length > 0 ? length : cv::suite::FindSuiteFile(cv::suite::kRunParamsFile)->record_length;
  const std::string path = dir + "/RDQUIL97.00";
  if (!cv::fuzz::MakeFuzzedFile(path, cv::suite::kRunParamsFile, length,
                                cv::fuzz::CutRecords(cv::fuzz::Text(data + 1, size - 1),
                                                     static_cast<size_t>(record_length), 3))) {
    return 0;
  }
  cv::RunParameters params;
  View view;
  try {
    cv::ReadRunParameters(path + ";RD", dir, "470515RDQUIL97", params, view);
  } catch (const cv::Abort&) {
  } catch (const cv::ConvertError&) {
  }
  if (cv::platform::Files().Exists(path)) cv::fuzz::Fail("the run-parameter file was left behind");
  cv::platform::Files().Delete(dir + "/RDQUIL97.AO");
  return 0;
}
