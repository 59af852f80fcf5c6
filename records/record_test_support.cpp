/*
 * Supplies the record tests' fixtures: a uniquely named temporary folder removed with its content,
 * a three-key record file with the blank-padded text of its records, and a `cvrec exec` child
 * driven over two pipes. CvrecProcess writes whole lines to the child's standard input and reads
 * its output through pending_, which keeps the bytes after the first newline for the next
 * ReadLine.
 */
#include "record_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine_client.h"
#include "records/record_files.h"

extern char** environ;

namespace cv::test {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "cvrecXXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void CreateTestFile(const std::string& path) {
  TKeySegmentSpec segments[3] = {};
  segments[0].KeyNumber = 0;
  // Positions are 1-based: the three keys cover bytes 1-4, 5-14 and 15-16 of the 80-byte record.
  segments[0].Position = 1;
  segments[0].Length = 4;
  segments[0].AutoIncrement = true;
  segments[1].KeyNumber = 1;
  segments[1].Position = 5;
  segments[1].Length = 10;
  segments[1].Modifiable = true;
  segments[2].KeyNumber = 2;
  segments[2].Position = 15;
  segments[2].Length = 2;
  segments[2].Duplicates = true;
  segments[2].Modifiable = true;
  std::string message;
  // ASSERT_TRUE returns from this helper only, not from the calling test.
  ASSERT_TRUE(CreateRecordFile(path, kTestRecordLength, 3, message, 255, false,
                               segments))
      << message;
}

std::string TestRecordText(const std::string& name, const std::string& group) {
  std::string text = name;
  text.resize(10, ' ');
  std::string g = group;
  g.resize(2, ' ');
  text += g;
  // Example: "Ann" and "A" give "Ann", 7 blanks, "A " and 64 blanks, 76 bytes in all; longer names
  // and groups are cut to 10 and 2 characters.
  text.resize(kTestRecordLength - 4, ' ');
  return text;
}

CvrecProcess::CvrecProcess() {
  signal(SIGPIPE, SIG_IGN);  // a dead child fails the test, not the program
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not hold the write end of its own input, or closing to_child_ would never give
  // it end of input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = cvengine::ProgramDirectory() + "/cvrec";
  char arg0[] = "cvrec";
  char arg1[] = "exec";
  char* argv[] = {arg0, arg1, nullptr};
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // Keeps these ends out of children spawned later, which would otherwise hold this child's input
  // open.
  fcntl(to_child_, F_SETFD, FD_CLOEXEC);
  fcntl(from_child_, F_SETFD, FD_CLOEXEC);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

CvrecProcess::~CvrecProcess() {
  if (to_child_ >= 0) close(to_child_);  // end of input: the process ends
  if (pid_ > 0) {
    int status = 0;
    // Up to 500 tries 10 ms apart, about five seconds, before the child is killed and reaped.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (from_child_ >= 0) close(from_child_);
}

void CvrecProcess::Post(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so the loop resumes at done.
    ssize_t n = write(to_child_, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("cvrec input closed");
    done += static_cast<size_t>(n);
  }
}

std::string CvrecProcess::ReadLine() {
  for (;;) {
    // A read may bring several lines or part of one; whatever follows the first newline waits in
    // pending_, and the returned line has no newline.
    if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd fd{from_child_, POLLIN, 0};
    // A 60-second timeout or a poll error records a non-fatal failure and returns an empty line.
    if (poll(&fd, 1, 60000) <= 0) {
      ADD_FAILURE() << "cvrec gave no answer";
      return std::string();
    }
    char buf[4096];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) {
      ADD_FAILURE() << "cvrec ended";
      return std::string();
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string CvrecProcess::Send(const std::string& line) {
  Post(line);
  return ReadLine();
}

}  // namespace cv::test
