/*
 * Runs the cvrec binary found in the directory that cvengine::ProgramDirectory returns, as a child
 * process. A string is written to a file in a new temporary directory and becomes the child's
 * standard input, and the child's standard output and error go to two more files there. WriteFile
 * is the helper that stages the input. Once the child exits, its exit status and both captured
 * outputs are returned in a RunResult, and the three files and the directory are removed.
 */
#include "tool_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine_client.h"

extern char** environ;

namespace cvrec::test {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the file as raw bytes; a file that cannot be opened gives an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream is tested after the write, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

RunResult RunCvrec(const std::vector<std::string>& args, const std::string& input) {
  // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array, not a
  // string literal.
  char pattern[] = "/tmp/cvrec-run-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = pattern;
  const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  WriteFile(in, input);

  const std::string program = cvengine::ProgramDirectory() + "/cvrec";
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings held by words, so words must stay alive and unchanged until
  // posix_spawn returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);

  RunResult result;
  // A child killed by a signal is reported as 128 plus the signal number, the way shells do;
  // signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir.c_str());
  return result;
}

}  // namespace cvrec::test
