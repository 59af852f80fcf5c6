// What the fuzz targets share: a scratch folder of the process, boxes that
// are answered without being shown, and the record layer set up so that a
// failure raises cv::Abort instead of ending the process.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::fuzz {

// A folder of this process under /dev/shm (or $TMPDIR when there is no
// /dev/shm), made on first use and removed when the process ends.
const std::string& ScratchDirectory();

// A new empty folder inside the scratch folder; the previous one made by
// this call is removed first, with everything in it (a store and its lock
// file included).
std::string FreshDirectory();

// Installs, once: a message service that answers every box with its
// cautious button (No, Cancel, Ok) without showing it, a program end that
// raises cv::Abort, and record-layer settings without lock retries.
void QuietRecordLayer();

// Sends standard output and standard error to /dev/null for its lifetime
// (the tools print a line per operation). The sanitizers' reports and
// Fail() still reach the standard error the process started with.
class QuietOutput {
 public:
  QuietOutput();
  ~QuietOutput();
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;
};

// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Writes `bytes` to `path`; aborts the process when it cannot.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Stops the process with a message: a property the target checks failed.
[[noreturn]] void Fail(const std::string& what);

}  // namespace cv::fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H
