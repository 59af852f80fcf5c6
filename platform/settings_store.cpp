/*
 * Keeps settings as keys, each a backslash path holding named text values, and stores them either
 * in a JSON file or in memory. SettingsData normalises the paths, looks them up without regard to
 * case and converts to and from JSON. FileSettingsStore reloads the file on every call and turns
 * each write into a locked read, change and replace by rename, so processes sharing the file keep
 * each other's values. Failures are kept in last_error_ and echoed to stderr, and a repeat of the
 * last printed message is skipped. Settings() returns the store given to SetSettings, or a file
 * store at DefaultSettingsPath() when none was given.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ascii_case.h"

namespace cv::platform {

// ---------------------------------------------------------------------------
// SettingsData

std::string SettingsData::NormaliseKey(std::string_view key) {
  // Splits on backslashes, drops empty segments and gives each remaining segment one leading
  // backslash, keeping its case. Example: `A\\B\` becomes `\A\B`, and input made only of
  // backslashes, or empty input, becomes the root `\`.
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == '\\') ++i;
    size_t end = key.find('\\', i);
    if (end == std::string_view::npos) end = key.size();
    if (end > i) {
      out += '\\';
      out.append(key.substr(i, end - i));
    }
    i = end;
  }
  return out.empty() ? std::string("\\") : out;
}

// A linear search of keys_ with the normalised path compared by EqualsIgnoreCase, so `\a\B` finds
// a key stored as `\A\b`. The returned pointer points into keys_ and stays valid only until a new
// key is appended.
const SettingsData::Key* SettingsData::FindKey(std::string_view key) const {
  std::string path = NormaliseKey(key);
  for (const Key& k : keys_) {
    if (EqualsIgnoreCase(k.path, path)) return &k;
  }
  return nullptr;
}

// A key exists when it is stored or when it is a parent of a stored key. With `\A\B\Remote`
// stored, `\A\B` matches because the stored path has a backslash right after the prefix, while
// `\A\B\Rem` does not because the next character there is `o`.
bool SettingsData::HasKey(std::string_view key) const {
  std::string path = NormaliseKey(key);
  if (path == "\\") return true;  // the root always exists
  for (const Key& k : keys_) {
    if (EqualsIgnoreCase(k.path, path)) return true;
    if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
        StartsWithIgnoreCase(k.path, path)) {
      return true;
    }
  }
  return false;
}

// Returns the key that matches ignoring case, or appends a new one under the normalised path; the
// const_cast only undoes FindKey's const, since keys_ is not const here. The reference points into
// the vector, so a later MakeKey that appends can move it.
SettingsData::Key& SettingsData::MakeKey(std::string_view key) {
  if (const Key* found = FindKey(key)) return const_cast<Key&>(*found);
  keys_.push_back(Key{NormaliseKey(key), {}});
  return keys_.back();
}

// Creates the key if needed, then replaces the value whose name matches ignoring case and keeps
// the stored spelling of the name: writing `entrymode` after `EntryMode` changes the value under
// `EntryMode`. Only a name not yet present is appended.
void SettingsData::SetValue(std::string_view key, std::string_view name,
                            std::string_view value) {
  Key& k = MakeKey(key);
  for (auto& [stored_name, stored_value] : k.values) {
    if (EqualsIgnoreCase(stored_name, name)) {
      stored_value = std::string(value);
      return;
    }
  }
  k.values.emplace_back(std::string(name), std::string(value));
}

// Returns false only when the key neither exists nor is a parent of one. A present key without
// that value, or a parent key with no values of its own, returns true with an empty value.
bool SettingsData::ReadValue(std::string_view key, std::string_view name,
                             std::string* value) const {
  value->clear();
  if (!HasKey(key)) return false;
  if (const Key* k = FindKey(key)) {
    for (const auto& [stored_name, stored_value] : k->values) {
      if (EqualsIgnoreCase(stored_name, name)) {
        *value = stored_value;
        break;
      }
    }
  }
  return true;
}

// ordered_json keeps insertion order, so the file lists keys and values in the order they were
// first made; the dump indents by two spaces and ends with a newline.
std::string SettingsData::ToJson() const {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const Key& k : keys_) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [name, value] : k.values) values[name] = value;
    root[k.path] = std::move(values);
  }
  // Replace bytes that are not UTF-8 rather than fail: the values are the
  // suite's texts and may come from old single-byte data.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Starts from an empty SettingsData, so data holds nothing after a parse failure. Whitespace-only
// text is an empty store. Inside a good object, a key that is not an object, or a value that is
// not a string, is recorded in bad_values_ and skipped, and the rest still loads.
bool SettingsData::FromJson(std::string_view text, SettingsData* data,
                            std::string* error) {
  *data = SettingsData();
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  nlohmann::ordered_json root;
  try {
    root = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    *error = e.what();
    return false;
  }
  if (!root.is_object()) {
    *error = "the file does not hold an object of keys";
    return false;
  }
  for (auto& [key, values] : root.items()) {
    if (!values.is_object()) {
      data->bad_values_.push_back("key \"" + key + "\" holds " + values.type_name() +
                                  ", not an object of values");
      continue;
    }
    // Made before its values, so a key holding an empty object still exists after loading; keys
    // differing only in case merge into one.
    data->MakeKey(key);
    for (auto& [name, value] : values.items()) {
      if (!value.is_string()) {
        data->bad_values_.push_back("value \"" + name + "\" of key \"" + key + "\" is " +
                                    value.type_name() + ", not text");
        continue;
      }
      data->SetValue(key, name, value.get<std::string>());
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// FileSettingsStore

namespace {

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Holds an exclusive flock on a lock file for its lifetime.
class WriterLock {
 public:
  // Opens or creates the lock file, then blocks in flock until no other holder has the exclusive
  // lock, repeating an interrupted wait. On either failure fd_ stays -1 and error_ says why. The
  // lock is on a separate file because the settings file is replaced by rename, so a lock on it
  // would stay with the old file.
  explicit WriterLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = ErrnoText("cannot open " + path, errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = ErrnoText("cannot lock " + path, errno);
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Loops because write may accept only part of the text; EINTR is retried, and any other error
// returns false with errno left for the caller.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces `path` with `text`: a temporary file in the same directory is
// written and synced, then renamed over the old file, and the directory is
// synced. On failure the old file is left as it was and the temporary file
// is removed.
bool ReplaceFile(const std::string& path, const std::string& text,
                 std::string* error) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The temporary file is made in the target's own directory so the rename stays on one file
  // system and replaces the target in one step; mkstemp fills in the X's.
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = ErrnoText("cannot create a temporary file in " + dir.string(), errno);
    return false;
  }
  struct stat st;
  // Copies the permission bits of the file being replaced, or uses 0644 for a new one, because
  // mkstemp creates its file readable by the owner only.
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // errno is saved right after the write chain so close cannot overwrite the reason; a close
  // failure is reported only when everything before it succeeded.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = ErrnoText("cannot write " + path, err);
    return false;
  }
  // Syncing the directory makes the rename itself durable; a failure here is not reported because
  // the new file is already in place.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace

FileSettingsStore::FileSettingsStore(std::string path) : path_(std::move(path)) {}

void FileSettingsStore::Fail(std::string error) {
  last_error_ = std::move(error);
  // Say once why the settings cannot be used; the programs show only their
  // own short sentence in a message box.
  if (last_error_ != reported_error_) {
    std::fprintf(stderr, "settings: %s\n", last_error_.c_str());
    reported_error_ = last_error_;
  }
}

// A missing file, with no error from the existence check, is an empty store and succeeds. Any
// other open or read failure fails and leaves data unchanged, and a file that does not parse is
// reported as damaged and stays on disk as it is.
bool FileSettingsStore::Load(SettingsData* data) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec) && !ec) {
      *data = SettingsData();
      last_error_.clear();
      return true;
    }
    Fail("cannot read " + path_);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    Fail("cannot read " + path_);
    return false;
  }
  std::string error;
  if (!SettingsData::FromJson(text.str(), data, &error)) {
    Fail(path_ + " is damaged and is left as it is (" + error + ")");
    return false;
  }
  last_error_.clear();
  // The values that could not be read are named once; the others are used.
  for (const std::string& bad : data->bad_values()) {
    const std::string note = path_ + ": " + bad + "; it is not used";
    // Only a note equal to the last one printed is skipped, so a single bad value does not print
    // again on every load.
    if (note == reported_error_) continue;
    std::fprintf(stderr, "settings: %s\n", note.c_str());
    reported_error_ = note;
  }
  return true;
}

// Each change runs under the writer lock and starts from a fresh Load, so values written by other
// processes since this one last read are kept. The lock is released when lock leaves scope, after
// the replace. Parent directories are made first so that the lock file can be created.
template <typename Change>
bool FileSettingsStore::Update(Change change) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(path_).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) {
    Fail("cannot create " + dir.string() + ": " + ec.message());
    return false;
  }
  WriterLock lock(path_ + ".lock");
  if (!lock.ok()) {
    Fail(lock.error());
    return false;
  }
  SettingsData data;
  if (!Load(&data)) return false;
  if (!data.bad_values().empty()) {
    // Writing the file back would drop the value that could not be read.
    Fail(path_ + " is left as it is until it is mended by hand (" + data.bad_values().front() +
         ")");
    return false;
  }
  change(data);
  std::string error;
  if (!ReplaceFile(path_, data.ToJson(), &error)) {
    Fail(error);
    return false;
  }
  last_error_.clear();
  return true;
}

// Checks without the lock first. Only a missing key with create set takes the locked Update path,
// where MakeKey changes nothing if another process made the key in the meantime.
bool FileSettingsStore::OpenKey(std::string_view key, bool create) {
  SettingsData data;
  if (!Load(&data)) return false;
  if (data.HasKey(key)) return true;
  if (!create) return false;
  return Update([&](SettingsData& d) { d.MakeKey(key); });
}

bool FileSettingsStore::ReadValue(std::string_view key, std::string_view name,
                                  std::string* value) {
  value->clear();
  SettingsData data;
  // value is cleared before Load, so a failed load leaves it empty too.
  return Load(&data) && data.ReadValue(key, name, value);
}

bool FileSettingsStore::WriteValue(std::string_view key, std::string_view name,
                                   std::string_view value) {
  return Update([&](SettingsData& d) { d.SetValue(key, name, value); });
}

// Reloads the file on every call; nothing is cached between calls.
bool FileSettingsStore::Usable(std::string* error) {
  SettingsData data;
  bool ok = Load(&data);
  if (!ok && error) *error = last_error_;
  return ok;
}

// ---------------------------------------------------------------------------
// MemorySettingsStore

bool MemorySettingsStore::OpenKey(std::string_view key, bool create) {
  // A non-empty unusable_ makes every operation fail, and Usable reports its text.
  if (!unusable_.empty()) return false;
  if (data_.HasKey(key)) return true;
  // Returns create: true after making the key, false when the key was missing and was not to be
  // made.
  if (create) data_.MakeKey(key);
  return create;
}

bool MemorySettingsStore::ReadValue(std::string_view key, std::string_view name,
                                    std::string* value) {
  value->clear();
  return unusable_.empty() && data_.ReadValue(key, name, value);
}

bool MemorySettingsStore::WriteValue(std::string_view key, std::string_view name,
                                     std::string_view value) {
  if (!unusable_.empty()) return false;
  data_.SetValue(key, name, value);
  return true;
}

bool MemorySettingsStore::Usable(std::string* error) {
  if (unusable_.empty()) return true;
  if (error) *error = unusable_;
  return false;
}

// ---------------------------------------------------------------------------
// The process's store

std::string DefaultSettingsPath() {
  // The path is chosen in this order: a non-empty CV_SETTINGS_FILE, an absolute XDG_CONFIG_HOME,
  // HOME, the home directory from the password entry, then /tmp. With CV_SETTINGS_FILE empty,
  // XDG_CONFIG_HOME set to `relative` and HOME set to `/home/a`, the path lies under
  // `/home/a/.config`.
  if (const char* file = std::getenv("CV_SETTINGS_FILE"); file && *file) return file;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/corvanta/settings.json";
}

namespace {
// Null means the default file store is in use.
SettingsStore* g_settings = nullptr;

SettingsStore& DefaultStore() {
  // Built on first use, so the environment is read at that moment and later changes to it do not
  // move the file.
  static FileSettingsStore store(DefaultSettingsPath());
  return store;
}
}  // namespace

SettingsStore& Settings() { return g_settings ? *g_settings : DefaultStore(); }

SettingsStore* SetSettings(SettingsStore* store) {
  // Returns the default store rather than null when none was set, so passing the result back to
  // SetSettings gives the same Settings(); passing null also falls back to the default.
  SettingsStore* previous = g_settings ? g_settings : &DefaultStore();
  g_settings = store;
  return previous;
}

}  // namespace cv::platform
