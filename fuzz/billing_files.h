// The data directory the billing generator's file readers are fuzzed in:
// an employee file (open as file 3) and a case file (open as file 2) of a
// few matters, as the readers expect them at start-up. The fuzzed file
// itself is made anew for every input, its records cut from the input.
#ifndef FUZZ_BILLING_FILES_H
#define FUZZ_BILLING_FILES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::fuzz {

// Makes the data directory once and returns it.
const std::string& BillingDataDirectory();

// Creates `path` as the suite's file `suite_name` (a run-parameter or list
// file), with `record_length` instead of the suite's length when it is not
// 0, and inserts `records`. False when the record layer refuses.
bool MakeFuzzedFile(const std::string& path, const char* suite_name, int record_length,
                    const std::vector<std::string>& records);

// Cuts `bytes` into records of `length` bytes (the last one padded with
// blanks), at most `most` of them.
std::vector<std::string> CutRecords(std::string_view bytes, size_t length, size_t most);

}  // namespace cv::fuzz

#endif  // FUZZ_BILLING_FILES_H
