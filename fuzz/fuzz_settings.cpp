// The settings file on any text: parsed, written again and parsed back to
// the same settings; as a settings store, read, written and read again.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/settings_store.h"

namespace {

using cv::fuzz::Fail;
using cv::platform::SettingsData;

bool Same(const SettingsData& a, const SettingsData& b) {
  if (a.keys().size() != b.keys().size()) return false;
  for (size_t i = 0; i < a.keys().size(); ++i) {
    if (a.keys()[i].path != b.keys()[i].path || a.keys()[i].values != b.keys()[i].values) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(cv::fuzz::Text(data, size));
  SettingsData settings;
  std::string error;
  const bool parsed = SettingsData::FromJson(text, &settings, &error);
  if (parsed) {
    SettingsData again;
    if (!SettingsData::FromJson(settings.ToJson(), &again, &error)) {
      Fail("the settings written do not parse: " + error);
    }
    if (!Same(settings, again)) Fail("the settings written read back otherwise");
    for (const SettingsData::Key& key : settings.keys()) {
      for (const auto& [name, value] : key.values) {
        std::string read;
        if (!settings.ReadValue(key.path, name, &read)) Fail("a stored key is not found: " + key.path);
      }
    }
  }

  // The same text as the settings file of a store.
  const std::string path = cv::fuzz::ScratchDirectory() + "/settings.json";
  cv::fuzz::WriteWholeFile(path, text);
  cv::fuzz::QuietOutput quiet;  // a damaged file is reported on standard error
  cv::platform::FileSettingsStore store(path);
  const bool usable = store.Usable();
  std::string value;
  store.ReadValue("\\Software\\Halvard\\Corvanta\\Host", "EntryMode", &value);
  if (!settings.keys().empty()) {
    const SettingsData::Key& first = settings.keys().front();
    store.OpenKey(first.path);
    if (!first.values.empty()) store.ReadValue(first.path, first.values.front().first, &value);
  }
  const bool written = store.WriteValue("\\Software\\Fuzz", "Value", "x\\y\"z");
  // A file holding a value of the wrong type stays readable but takes no
  // write until it is mended (the write would drop that value).
  const bool writable = usable && settings.bad_values().empty();
  if (written != writable) Fail("a store that is " + std::string(writable ? "" : "not ") + "writable " +
                                (written ? "took" : "refused") + " a value");
  if (written) {
    std::string back;
    if (!store.ReadValue("\\software\\fuzz", "VALUE", &back) || back != "x\\y\"z") {
      Fail("a value written does not read back");
    }
  }
  return 0;
}
