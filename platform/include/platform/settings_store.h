// Installation settings: named text values under keys such as
// "\Software\Titan\Btrieve\Aliases\CVWIN" (value "PhysicalName") and
// "\Software\Halvard\Corvanta\Host" (values "EntryMode", "AutoRetainers" ...).
//
// Keys and value names are compared without regard to letter case; a key is
// stored with the spelling it was first written with. A value that does not
// exist in an existing key reads as empty text.
//
// FileSettingsStore keeps the settings in a human-readable JSON file, one
// object per key:
//   { "\\Software\\Halvard\\Corvanta\\Host": { "EntryMode": "C" } }
// Writes replace the file atomically (temporary file, fsync, rename) under an
// exclusive lock on "<file>.lock", so two programs writing at once both keep
// their values. A damaged file is never overwritten: the store reports it
// through Usable() and refuses to read or write until it is mended.
//
// The process's store is Settings(); by default a FileSettingsStore on
// DefaultSettingsPath().
#ifndef PLATFORM_SETTINGS_STORE_H
#define PLATFORM_SETTINGS_STORE_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // Whether `key` exists. With `create`, a missing key is made and true is
  // returned when that succeeded. False when the store cannot be used.
  // A key exists also when only keys below it were stored.
  virtual bool OpenKey(std::string_view key, bool create = false) = 0;

  // Reads value `name` of `key` into *value. Returns true when the key exists
  // (a missing value then reads as ""); false, with *value empty, when the
  // key does not exist or the store cannot be read.
  virtual bool ReadValue(std::string_view key, std::string_view name,
                         std::string* value) = 0;

  // Stores value `name` of `key`, making the key when it does not exist.
  // Returns false when the store cannot be written; what was stored before
  // is then unchanged.
  virtual bool WriteValue(std::string_view key, std::string_view name,
                          std::string_view value) = 0;

  // Whether the store can be used at all. When it cannot, *error (if given)
  // says why, e.g. the settings file is damaged or unreadable.
  virtual bool Usable(std::string* error = nullptr) = 0;
};

// The settings of one store: keys in the order they were made, each with its
// values in the order they were made. Lookups ignore letter case.
class SettingsData {
 public:
  struct Key {
    std::string path;  // normalised: "\A\B", no trailing separator
    std::vector<std::pair<std::string, std::string>> values;
  };

  // "\" followed by the key's parts, separators doubled or at either end
  // dropped ("Software\\X\" -> "\Software\X"). "/" is not a separator.
  static std::string NormaliseKey(std::string_view key);

  bool HasKey(std::string_view key) const;
  // Null when the key itself was never stored (it may still exist as the
  // parent of stored keys: see HasKey).
  const Key* FindKey(std::string_view key) const;
  Key& MakeKey(std::string_view key);
  void SetValue(std::string_view key, std::string_view name,
                std::string_view value);
  // ReadValue of SettingsStore on these settings.
  bool ReadValue(std::string_view key, std::string_view name,
                 std::string* value) const;

  const std::vector<Key>& keys() const { return keys_; }

  // The JSON text of the settings file.
  std::string ToJson() const;
  // Parses the text of a settings file; empty text is an empty store.
  // Returns false with *error set when the text is not a settings file. A
  // value that is not text (or a key that holds no object of values) is
  // left out and named in bad_values(); the rest stays readable.
  static bool FromJson(std::string_view text, SettingsData* data,
                       std::string* error);

  // What FromJson left out, one sentence each ("value \"AutoRetainers\" of
  // key \"\\Software\\...\" is a number, not text").
  const std::vector<std::string>& bad_values() const { return bad_values_; }

 private:
  std::vector<Key> keys_;
  std::vector<std::string> bad_values_;
};

// Settings kept in a file (see the top of this header).
class FileSettingsStore : public SettingsStore {
 public:
  explicit FileSettingsStore(std::string path);

  bool OpenKey(std::string_view key, bool create = false) override;
  bool ReadValue(std::string_view key, std::string_view name,
                 std::string* value) override;
  bool WriteValue(std::string_view key, std::string_view name,
                  std::string_view value) override;
  bool Usable(std::string* error = nullptr) override;

  const std::string& path() const { return path_; }
  // Why the last operation failed ("" after a success).
  const std::string& last_error() const { return last_error_; }

 private:
  // Reads the file as it is now; a missing file is an empty store.
  bool Load(SettingsData* data);
  // Reads, changes and replaces the file under the writers' lock.
  template <typename Change>
  bool Update(Change change);
  void Fail(std::string error);

  std::string path_;
  std::string last_error_;
  std::string reported_error_;  // last error already written to stderr
};

// Settings kept in memory (tests). set_unusable() makes every operation fail
// as a damaged store would.
class MemorySettingsStore : public SettingsStore {
 public:
  bool OpenKey(std::string_view key, bool create = false) override;
  bool ReadValue(std::string_view key, std::string_view name,
                 std::string* value) override;
  bool WriteValue(std::string_view key, std::string_view name,
                  std::string_view value) override;
  bool Usable(std::string* error = nullptr) override;

  void set_unusable(std::string reason) { unusable_ = std::move(reason); }
  const SettingsData& data() const { return data_; }

 private:
  SettingsData data_;
  std::string unusable_;
};

// The settings file used unless a program installs another store:
// $CV_SETTINGS_FILE when set, else $XDG_CONFIG_HOME/corvanta/settings.json,
// else ~/.config/corvanta/settings.json.
std::string DefaultSettingsPath();

// The process's settings store. Until a program installs one, a
// FileSettingsStore on DefaultSettingsPath() (taken at first use).
SettingsStore& Settings();
// Installs `store` (borrowed; it must outlive its use). Null restores the
// default store. Returns the store that was installed before.
SettingsStore* SetSettings(SettingsStore* store);

// Installs a store for the lifetime of a scope (tests).
class ScopedSettings {
 public:
  explicit ScopedSettings(SettingsStore* store)
      : previous_(SetSettings(store)) {}
  ~ScopedSettings() { SetSettings(previous_); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  SettingsStore* previous_;
};

}  // namespace cv::platform

#endif  // PLATFORM_SETTINGS_STORE_H
