// The small demo office made by the suite tool in a temporary folder (tests
// of the billing generator): its data directory, and the program templates
// in the folder itself.
#ifndef BILLING_DEMO_OFFICE_FOR_TEST_H
#define BILLING_DEMO_OFFICE_FOR_TEST_H

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine_client.h"
#include "record_test_support.h"

namespace cv::test {

class DemoOfficeForTest {
 public:
  DemoOfficeForTest() {
    std::string command = cvengine::ProgramDirectory() + "/cvsuite demo " + data() +
                          " --size small --seed 1 --program-dir " + path() + " > /dev/null";
    if (std::system(command.c_str()) != 0) error_ = "could not make the demo office: " + command;
  }
  const std::string& path() const { return dir_.path(); }
  std::string data() const { return dir_.path() + "/data"; }
  // "" when the office was made.
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  std::string error_;
};

// A fixture whose tests share one demo office, made before the first.
template <typename Fixture>
class DemoOfficeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    office_ = new DemoOfficeForTest();
    ASSERT_EQ(office_->error(), "");
  }
  static void TearDownTestSuite() {
    delete office_;
    office_ = nullptr;
  }
  static DemoOfficeForTest* office_;
};

template <typename Fixture>
DemoOfficeForTest* DemoOfficeTest<Fixture>::office_ = nullptr;

}  // namespace cv::test

#endif  // BILLING_DEMO_OFFICE_FOR_TEST_H
