// Times building a demo law office: composing its records in memory and
#include <unistd.h>
// writing them into a new data directory through the record layer.
//
//   office_bench [small|medium|large] [DIRECTORY]
//
// Prints the counts and the two times. The directory (default: a new one
// under /tmp) is removed afterwards.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_office.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "suite_init.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  cv::suite::DemoOptions demo;
  demo.size = cv::suite::OfficeSize::kLarge;
  if (argc > 1 && !cv::suite::ParseOfficeSize(argv[1], &demo.size)) {
    std::fprintf(stderr, "usage: office_bench [small|medium|large] [DIRECTORY]\n");
    return 2;
  }
  fs::path dir = argc > 2 ? fs::path(argv[2])
                          : fs::temp_directory_path() /
                                ("office_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);

  try {
    auto start = std::chrono::steady_clock::now();
    cv::suite::Office office = cv::suite::BuildDemoOffice(demo);
    double composed = SecondsSince(start);

    cv::suite::InitOptions init;
    init.data_dir = (dir / "data").string();
    init.program_dir = (dir / "program").string();
    start = std::chrono::steady_clock::now();
    cv::suite::MakeDataDirectory(init, office);
    double written = SecondsSince(start);
    cv::StopRecordEngine();

    std::printf("office %s: %d matters, %lld fee and cost transactions, %lld bill transactions\n",
                cv::suite::ToString(demo.size), office.matters,
                static_cast<long long>(office.fee_transactions),
                static_cast<long long>(office.bill_transactions));
    std::printf("composed in %.2f s, written in %.2f s, total %.2f s\n", composed, written,
                composed + written);
  } catch (const cv::Abort& e) {
    std::fprintf(stderr, "office_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
