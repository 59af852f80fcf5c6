// `cvrec exec` on any lines, in a folder of its own for every input.
//
// Lines that name files outside that folder (a "/" or a "\" that is not
// one of the grammar's escapes, or an escape that makes one) and `sleep`
// lines are left out: the fuzzer is not to write elsewhere or wait.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "commands.h"
#include "fuzz_support.h"

namespace {

// Whether `line` stays in the current folder and does not sleep.
bool Harmless(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first != std::string_view::npos && line.substr(first).starts_with("sleep")) return false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '/') return false;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\') {
      if (!quoted || i + 1 >= line.size()) return false;
      const char e = line[++i];
      if (e == '\\') return false;
      if (e == 'x' && i + 2 < line.size()) {
        const std::string_view hex = line.substr(i + 1, 2);
        if (hex == "2f" || hex == "2F" || hex == "5c" || hex == "5C") return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::QuietRecordLayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script;
  const std::string_view text = cv::fuzz::Text(data, size);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (Harmless(line)) {
      script += line;
      script += '\n';
    }
    at = end + 1;
  }
  const std::string dir = cv::fuzz::FreshDirectory();
  cv::fuzz::WriteWholeFile(dir + "/script", script);
  if (::chdir(dir.c_str()) != 0) cv::fuzz::Fail("cannot enter " + dir);
  {
    cv::fuzz::QuietOutput quiet;
    CLI::App app;
    cvrec::CommandRunner run = cvrec::AddExecCommand(app);
    app.parse("exec -i script", false);
    run();
  }
  if (::chdir(cv::fuzz::ScratchDirectory().c_str()) != 0) cv::fuzz::Fail("cannot leave " + dir);
  return 0;
}
