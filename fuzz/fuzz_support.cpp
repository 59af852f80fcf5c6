/*
 * Gives the fuzz targets a scratch folder for the process, fresh subfolders inside it, a record
 * layer that answers boxes unseen and throws Abort at program end, and a way to silence standard
 * output and error. SaveStandardStreams duplicates the original descriptors the first time
 * QuietOutput is made. Those saved descriptors are what QuietOutput restores, what Fail writes to
 * and where sanitizer reports go, so checks stay visible while output is silenced. FreshDirectory
 * builds on ScratchDirectory and removes the folder it made last before making the next.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine_client.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "records/abort.h"
#include "records/record_files.h"

// Where the sanitizers write their reports (present in sanitizer builds only).
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace cv::fuzz {

namespace fs = std::filesystem;

namespace {

// Chooses an answer from the button set alone, ignoring kind and text: No for Yes/No, Cancel for
// any set that has Cancel, Ok otherwise.
class QuietMessages : public platform::MessageService {
 public:
  platform::MsgAnswer Show(platform::MsgKind, std::string_view,
                           platform::MsgButtons buttons) override {
    switch (buttons) {
      case platform::MsgButtons::YesNo: return platform::MsgAnswer::No;
      case platform::MsgButtons::OkCancel:
      case platform::MsgButtons::OkCancelRetry:
      case platform::MsgButtons::CancelRetry: return platform::MsgAnswer::Cancel;
      case platform::MsgButtons::Ok: break;
    }
    // Reached for Ok and for any button value the switch does not list.
    return platform::MsgAnswer::Ok;
  }
};

struct Scratch {
  Scratch() {
    // /dev/shm is preferred when it exists; CV_FUZZ_TMPDIR, when set, overrides either choice.
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    if (const char* tmp = std::getenv("CV_FUZZ_TMPDIR")) base = tmp;
    std::string pattern = (base / "cvfuzz.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place and creates the folder, so pattern holds the final path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder in " + base.string());
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // Errors are discarded so that teardown at process exit never throws.
    fs::remove_all(path, ignored);
  }
  std::string path;
};

// The process's own standard output and error, kept while QuietOutput
// sends them elsewhere.
int saved_stdout = -1;
int saved_stderr = -1;

void SaveStandardStreams() {
  // Runs once: after the first call saved_stderr is non-negative, so later QuietOutput objects
  // never save /dev/null in place of the real streams.
  if (saved_stderr >= 0) return;
  saved_stdout = ::dup(STDOUT_FILENO);
  saved_stderr = ::dup(STDERR_FILENO);
  // A weak symbol, null without sanitizers, so the call is skipped there.
  if (__sanitizer_set_report_fd) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_stderr)));
  }
}

}  // namespace

const std::string& ScratchDirectory() {
  static Scratch scratch;
  return scratch.path;
}

std::string FreshDirectory() {
  static std::string previous;
  static unsigned long counter = 0;
  if (!previous.empty()) {
    std::error_code ignored;
    fs::remove_all(previous, ignored);
  }
  previous = ScratchDirectory() + "/d" + std::to_string(++counter);
  fs::create_directory(previous);
  return previous;
}

void QuietRecordLayer() {
  static bool done = false;
  if (done) return;
  done = true;
  static QuietMessages messages;
  platform::SetMessages(&messages);
  // Installation settings of the process only: the user's file is never read.
  static platform::MemorySettingsStore settings;
  platform::SetSettings(&settings);
  // Throwing lets a target catch, as Abort, what would otherwise end the process.
  SetApplicationEnd([] { throw Abort("program end"); });
  // No retry time, so a locked record fails at once instead of waiting.
  RecordSettings().LockRetryMs = 0;
  // The record manager is loaded before the fuzzer starts, so that its
  // coverage counts from the first input.
  cvengine::EngineLibrary::Load();
}

QuietOutput::QuietOutput() {
  SaveStandardStreams();
  // Flushing first keeps text buffered before silencing on the real streams.
  std::fflush(stdout);
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

QuietOutput::~QuietOutput() {
  // Flushing before restoring sends text written while quiet to /dev/null, not to the real
  // streams.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::dup2(saved_stderr, STDERR_FILENO);
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Fail("cannot write " + path);
}

void Fail(const std::string& what) {
  const std::string line = "fuzz: " + what + "\n";
  // Before any QuietOutput exists saved_stderr is -1, so the current standard error is used.
  const int fd = saved_stderr >= 0 ? saved_stderr : STDERR_FILENO;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  std::abort();
}

}  // namespace cv::fuzz
