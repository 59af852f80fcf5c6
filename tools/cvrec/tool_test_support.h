// Running the cvrec program from the tests of its subcommands.
#ifndef TOOLS_CVREC_TOOL_TEST_SUPPORT_H
#define TOOLS_CVREC_TOOL_TEST_SUPPORT_H

#include <string>
#include <vector>

namespace cvrec::test {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `cvrec ARGS...` (the program beside the test) with `input` on its
// standard input and waits for it.
RunResult RunCvrec(const std::vector<std::string>& args, const std::string& input = "");

// Writes `text` to `path`.
void WriteFile(const std::string& path, const std::string& text);

}  // namespace cvrec::test

#endif  // TOOLS_CVREC_TOOL_TEST_SUPPORT_H
