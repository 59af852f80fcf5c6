/*
 * Tests the settings stores with gtest. The rules that every store follows run on both the file
 * store and the memory store through a value-parameterised suite. Further tests cover how the file
 * store handles damaged and partly bad files, failed and concurrent writes, the choice of default
 * path and the swap of the process's store. Each file test works in its own temporary directory,
 * removed afterwards, and compares the file's bytes to show what was or was not written. The
 * failure and concurrency cases run in forked children, so resource limits and parallel writers do
 * not touch the test process.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

// Keys in the stores' backslash form; the written JSON is also searched for kAlias in its escaped
// spelling.
const char kAlias[] = "\\Software\\Titan\\Btrieve\\Aliases\\CVWIN";
const char kHost[] = "\\Software\\Halvard\\Corvanta\\Host";

class TempDir {
 public:
  // mkdtemp creates the directory with the X's replaced; the destructor removes it with everything
  // inside.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "cvsettings.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk before the next line loads them.
  std::ofstream(path, std::ios::binary) << text;
}

// The rules every store follows, run on the file store and the memory store.
class SettingsRulesTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The file store gets a path that does not exist yet, so both kinds of store start empty.
  void SetUp() override {
    if (std::string(GetParam()) == "file") {
      store_ = std::make_unique<FileSettingsStore>((dir_.path() / "settings.json").string());
    } else {
      store_ = std::make_unique<MemorySettingsStore>();
    }
  }
  TempDir dir_;
  std::unique_ptr<SettingsStore> store_;
};

// Before any write the key is missing, so reads fail. Once another value creates the key, a
// missing value reads as true and empty, and the stale text is cleared in both cases.
TEST_P(SettingsRulesTest, MissingKeyFailsAndMissingValueReadsEmpty) {
  std::string value = "stale";
  EXPECT_FALSE(store_->OpenKey(kAlias));
  EXPECT_FALSE(store_->ReadValue(kAlias, "PhysicalName", &value));
  EXPECT_EQ(value, "");

  ASSERT_TRUE(store_->WriteValue(kAlias, "Description", "Corvanta data"));
  value = "stale";
  EXPECT_TRUE(store_->ReadValue(kAlias, "PhysicalName", &value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(store_->ReadValue(kAlias, "Description", &value));
  EXPECT_EQ(value, "Corvanta data");
}

TEST_P(SettingsRulesTest, KeysAndValueNamesIgnoreCase) {
  ASSERT_TRUE(store_->WriteValue(kHost, "EntryMode", "C"));
  // This write matches the first one ignoring case, so it replaces the value instead of adding
  // one. The read path, without a leading backslash and with a trailing one, normalises to the
  // same key.
  ASSERT_TRUE(store_->WriteValue("\\SOFTWARE\\halvard\\CORVANTA\\host", "entrymode", "N"));
  std::string value;
  EXPECT_TRUE(store_->ReadValue("Software\\Halvard\\Corvanta\\Host\\", "ENTRYMODE", &value));
  EXPECT_EQ(value, "N");
  EXPECT_TRUE(store_->OpenKey("\\software\\HALVARD\\corvanta\\HOST"));
}

TEST_P(SettingsRulesTest, OpenKeyCreatesOnlyWhenAsked) {
  const char kRemote[] = "\\Software\\Halvard\\Corvanta\\Remote";
  EXPECT_FALSE(store_->OpenKey(kRemote));
  // Asked twice without create to show that the failed open made no key.
  EXPECT_FALSE(store_->OpenKey(kRemote));
  EXPECT_TRUE(store_->OpenKey(kRemote, /*create=*/true));
  EXPECT_TRUE(store_->OpenKey(kRemote));
  // The parents of a stored key exist; a sibling does not.
  EXPECT_TRUE(store_->OpenKey("\\Software\\Halvard"));
  EXPECT_FALSE(store_->OpenKey("\\Software\\Halvard\\Corvanta\\Host"));
  EXPECT_FALSE(store_->OpenKey("\\Software\\Halvard\\Corvanta\\Rem"));
}

// Each TEST_P above runs once with "file" and once with "memory".
INSTANTIATE_TEST_SUITE_P(Stores, SettingsRulesTest, ::testing::Values("file", "memory"));

TEST(FileSettingsStoreTest, ValuesLastAcrossStoresInAReadableFile) {
  TempDir dir;
  // The sub directory does not exist yet, so the first write must create it.
  fs::path path = dir.path() / "sub" / "settings.json";
  {
    FileSettingsStore store(path.string());
    ASSERT_TRUE(store.WriteValue(kAlias, "PhysicalName", "/srv/cv data"));
    ASSERT_TRUE(store.WriteValue(kHost, "AutoRetainers", "Y"));
  }
  FileSettingsStore again(path.string());
  std::string value;
  ASSERT_TRUE(again.ReadValue(kAlias, "PhysicalName", &value));
  EXPECT_EQ(value, "/srv/cv data");
  std::string text = ReadFile(path);
  // JSON escapes each backslash in the key, and the C++ literal doubles them again, so each
  // backslash shows up as four here.
  EXPECT_NE(text.find("\"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": {"), std::string::npos) << text;
  EXPECT_NE(text.find("\"PhysicalName\": \"/srv/cv data\""), std::string::npos) << text;
}

TEST(FileSettingsStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
  // One text stops before its closing braces and one has an array at the top level; both must fail
  // to load.
  const char* damaged[] = {
      "{ \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"EntryMode\": \"C\" ",  // cut short
      "[1, 2]",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    TempDir dir;
    fs::path path = dir.path() / "settings.json";
    WriteFile(path, text);
    FileSettingsStore store(path.string());
    std::string error, value;
    EXPECT_FALSE(store.Usable(&error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_FALSE(store.ReadValue(kHost, "EntryMode", &value));
    EXPECT_FALSE(store.OpenKey(kHost, /*create=*/true));
    EXPECT_FALSE(store.WriteValue(kHost, "EntryMode", "N"));
    // The file keeps its exact bytes after the refused create and write.
    EXPECT_EQ(ReadFile(path), text);
  }
}

TEST(FileSettingsStoreTest, OneBadValueLeavesTheOthersReadable) {
  // A value of another JSON type (or a key without values) is left out and
  // named; the other values read as ever; nothing is written over it.
  struct Case {
    const char* text;
    const char* named;
  } cases[] = {
      {"{ \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": "
       "{ \"AutoRetainers\": true, \"EntryMode\": \"N\" } }",
       "value \"AutoRetainers\" of key \"\\Software\\Halvard\\Corvanta\\Host\" is boolean, not text"},
      {"{ \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": "
       "{ \"NumericOrder\": 1, \"EntryMode\": \"N\" } }",
       "value \"NumericOrder\" of key \"\\Software\\Halvard\\Corvanta\\Host\" is number, not text"},
      {"{ \"\\\\Software\": \"text, not values\", "
       "\"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"EntryMode\": \"N\" } }",
       "key \"\\Software\" holds string, not an object of values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsData data;
    std::string error;
    // FromJson still succeeds, names exactly one bad entry and uses the text that the store later
    // carries in last_error.
    ASSERT_TRUE(SettingsData::FromJson(c.text, &data, &error)) << error;
    ASSERT_EQ(data.bad_values().size(), 1u);
    EXPECT_EQ(data.bad_values()[0], c.named);

    TempDir dir;
    fs::path path = dir.path() / "settings.json";
    WriteFile(path, c.text);
    FileSettingsStore store(path.string());
    std::string value;
    EXPECT_TRUE(store.Usable(&error)) << error;
    ASSERT_TRUE(store.ReadValue(kHost, "EntryMode", &value));
    EXPECT_EQ(value, "N");
    // The write is refused because replacing the file would drop the bad value.
    EXPECT_FALSE(store.WriteValue(kHost, "EntryMode", "C"));
    EXPECT_NE(store.last_error().find(c.named), std::string::npos) << store.last_error();
    EXPECT_EQ(ReadFile(path), c.text);
  }
}

TEST(FileSettingsStoreTest, EmptyOrMissingFileIsAnEmptyStore) {
  TempDir dir;
  fs::path path = dir.path() / "settings.json";
  FileSettingsStore store(path.string());
  EXPECT_TRUE(store.Usable());
  WriteFile(path, "  \n");
  EXPECT_TRUE(store.Usable());
  EXPECT_TRUE(store.WriteValue(kHost, "NumericOrder", "Y"));
}

// Runs `body` in a child process and returns its exit status.
int InChild(const std::function<int()>& body) {
  // The child leaves through _exit, so it runs no atexit handlers; a child that does not exit
  // normally counts as 100.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(FileSettingsStoreTest, FailedWriteLeavesTheOldFileIntact) {
  TempDir dir;
  fs::path path = dir.path() / "settings.json";
  FileSettingsStore store(path.string());
  ASSERT_TRUE(store.WriteValue(kHost, "EntryMode", "C"));
  std::string before = ReadFile(path);

  // A child whose files may not grow past 64 bytes fails to write the new
  // file part way through.
  int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored so that a write past the limit returns an error instead of killing the
    // child.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FileSettingsStore child(path.string());
    bool written = child.WriteValue(kHost, "Comment", std::string(500, 'x'));
    // 0 means the write failed with an error, 1 that it succeeded, 2 that it failed with an empty
    // last_error.
    return written ? 1 : (child.last_error().empty() ? 2 : 0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), before);
  // Only the settings file and its lock file may remain, which shows the temporary file was
  // removed.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "settings.json" || name == "settings.json.lock") << name << " left behind";
  }
  std::string value;
  ASSERT_TRUE(store.ReadValue(kHost, "EntryMode", &value));
  EXPECT_EQ(value, "C");
}

TEST(FileSettingsStoreTest, ConcurrentWritersKeepEveryValue) {
  TempDir dir;
  fs::path path = dir.path() / "settings.json";
  // 4 writers of 25 values each make 100 distinct names under kHost; a lost read-modify-write
  // would drop some of them.
  constexpr int kWriters = 4;
  constexpr int kValues = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      FileSettingsStore store(path.string());
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        std::string name = "W" + std::to_string(w) + "V" + std::to_string(i);
        if (!store.WriteValue(kHost, name, std::to_string(w * 1000 + i))) ++failures;
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Each child's exit status is its count of failed writes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileSettingsStore store(path.string());
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      std::string value;
      ASSERT_TRUE(store.ReadValue(kHost, "W" + std::to_string(w) + "V" + std::to_string(i), &value));
      // Writer 2, value 7 expects 2007.
      EXPECT_EQ(value, std::to_string(w * 1000 + i));
    }
  }
}

TEST(SettingsPathTest, EnvironmentChoosesTheFile) {
  // The third case shows that an empty CV_SETTINGS_FILE and a relative XDG_CONFIG_HOME are both
  // passed over.
  struct Case {
    const char* settings_file;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/tmp/x/settings.json", "/cfg", "/home/a", "/tmp/x/settings.json"},
      {nullptr, "/cfg", "/home/a", "/cfg/corvanta/settings.json"},
      {"", "relative", "/home/a", "/home/a/.config/corvanta/settings.json"},
      {nullptr, nullptr, "/home/b", "/home/b/.config/corvanta/settings.json"},
  };
  auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  };
  std::string saved[3];
  const char* names[] = {"CV_SETTINGS_FILE", "XDG_CONFIG_HOME", "HOME"};
  bool had[3];
  // The three variables are saved here and restored afterwards, or unset again if they were unset.
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const Case& c : cases) {
    set("CV_SETTINGS_FILE", c.settings_file);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(DefaultSettingsPath(), c.expected);
  }
  for (int i = 0; i < 3; ++i) set(names[i], had[i] ? saved[i].c_str() : nullptr);
}

TEST(SettingsAccessTest, ScopedStoreIsTheProcessStore) {
  MemorySettingsStore memory;
  {
    ScopedSettings scope(&memory);
    ASSERT_TRUE(Settings().WriteValue(kHost, "EntryMode", "S"));
  }
  // Once the scope ends, Settings() no longer returns the memory store, yet the value written
  // through it stays in that store.
  EXPECT_NE(&Settings(), &memory);
  std::string value;
  ASSERT_TRUE(memory.ReadValue(kHost, "EntryMode", &value));
  EXPECT_EQ(value, "S");
}

}  // namespace
}  // namespace cv::platform
