// writer_turns_bench [WRITERS (1-9)] [SECONDS]: several programs insert records
// into one record file as fast as they can, each insert its own write of the
// store, and the figures show how evenly the store's writers take turns:
// per writer the writes done and how long a write took (median, 99th
// percentile, longest), and writes refused because the store stayed busy.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cvengine/engine_api.h"
#include "engine_test_support.h"

using namespace cvengine;
using namespace cvengine::testing;

namespace {

struct Figures {
  int writer = 0;
  int writes = 0;
  int refused = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double longest_ms = 0;
};

// One writer, in a process of its own: waits for the start, then writes
// until the time is up.
Figures Write(int writer, const std::string& name, int start_fd, double seconds) {
  Figures f;
  f.writer = writer;
  RecordFile file;
  if (CvEngineInit("") != kSuccess || file.Open(name) != kSuccess) return f;
  char go;
  (void)read(start_fd, &go, 1);  // the start: the other end is closed
  std::vector<double> took;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    char code[24];
    std::snprintf(code, sizeof code, "%d%05d", writer % 10, i % 100000);
    std::string r = TestRecord("W" + std::to_string(writer), code);
    auto t0 = std::chrono::steady_clock::now();
    int16_t st = file.Insert(&r, 1);
    took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (st == kRecordLocked || st == kFileLocked) {
      ++f.refused;
    } else if (st != kSuccess) {
      std::fprintf(stderr, "writer %d: status %d\n", writer, st);
      break;
    }
  }
  CvEngineStop();
  f.writes = static_cast<int>(took.size());
  if (!took.empty()) {
    std::sort(took.begin(), took.end());
    f.median_ms = took[took.size() / 2];
    f.p99_ms = took[std::min(took.size() - 1, took.size() * 99 / 100)];
    f.longest_ms = took.back();
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int writers = argc > 1 ? std::atoi(argv[1]) : 3;
  double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (writers < 1 || writers > 9 || seconds <= 0) {
    std::fprintf(stderr, "usage: writer_turns_bench [WRITERS (1-9)] [SECONDS]\n");
    return 2;
  }
  TempDir dir;
  std::string name = dir.File("Fee.cf");
  if (CvEngineInit("") != kSuccess || CreateFile(name, TestSpec()) != kSuccess) {
    std::fprintf(stderr, "cannot create %s\n", name.c_str());
    return 1;
  }
  CvEngineStop();

  int start[2], results[2];
  if (pipe(start) != 0 || pipe(results) != 0) return 1;
  std::vector<pid_t> children;
  for (int w = 1; w <= writers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      close(results[0]);
      Figures f = Write(w, name, start[0], seconds);
      (void)write(results[1], &f, sizeof f);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(results[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every writer has opened the file
  close(start[1]);

  std::vector<Figures> all;
  Figures f;
  while (read(results[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f)) all.push_back(f);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.writer < b.writer; });

  std::printf("%d writers, %.1f s, one insert per write (ms per write)\n", writers, seconds);
  std::printf("writer   writes  refused   median      p99  longest\n");
  int fewest = INT32_MAX, most = 0;
  double longest = 0;
  for (const Figures& x : all) {
    std::printf("%6d %8d %8d %8.2f %8.2f %8.2f\n", x.writer, x.writes, x.refused, x.median_ms, x.p99_ms,
                x.longest_ms);
    fewest = std::min(fewest, x.writes);
    most = std::max(most, x.writes);
    longest = std::max(longest, x.longest_ms);
  }
  std::printf("writes of the busiest writer per write of the least busy: %.2f; longest write %.1f ms\n",
              fewest > 0 ? static_cast<double>(most) / fewest : 0.0, longest);
  return 0;
}
