// Helpers of the record file tests: temporary data folders, a small keyed
// test file and a second process driven through `cvrec exec`.
#ifndef RECORDS_RECORD_TEST_SUPPORT_H
#define RECORDS_RECORD_TEST_SUPPORT_H

#include <sys/types.h>

#include <string>

namespace cv::test {

// A folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Record length of the test files.
inline constexpr int kTestRecordLength = 80;

// Creates a test file of 80-byte records with the record layer: key 0 the
// auto-increment number on bytes 1-4, key 1 a unique 10-byte name on bytes
// 5-14, key 2 a 2-byte group on bytes 15-16 with duplicates.
void CreateTestFile(const std::string& path);

// The 76 bytes after the auto-increment number: name (10), group (2), then
// blanks.
std::string TestRecordText(const std::string& name, const std::string& group);

// A `cvrec exec` process: each Send writes one line and returns the line
// printed for it.
class CvrecProcess {
 public:
  CvrecProcess();
  ~CvrecProcess();
  CvrecProcess(const CvrecProcess&) = delete;
  CvrecProcess& operator=(const CvrecProcess&) = delete;

  // Writes `line` and waits for one output line (fails the test after 60
  // seconds without one).
  std::string Send(const std::string& line);
  // Writes `line` without waiting for output.
  void Post(const std::string& line);
  // Reads the next output line.
  std::string ReadLine();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace cv::test

#endif  // RECORDS_RECORD_TEST_SUPPORT_H
