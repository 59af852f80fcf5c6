// Installation settings through the process's settings store.
#include "records/install_settings.h"

#include <string_view>

#include "platform/message_service.h"
#include "platform/settings_store.h"

namespace cv {
namespace {

// Value name under which an alias key holds its folder path; both readers use it for alias names
// with a matching prefix, and the REMOTEPhysicalName write stores under it.
constexpr char kPhysicalName[] = "PhysicalName";
constexpr char kContact[] = "Please contact Halvard, Inc. for assistance.";
constexpr char kRegistryUnusable[] = "Unable to open the registry at this time.";

// Prefix test that compares byte by byte and respects letter case. substr clamps at the end, so a
// text shorter than the prefix compares unequal ("CMDAT" against "CMDATA").
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A settings key together with the value name to read under it.
struct Location {
  std::string key;
  std::string value;
};

// Where the budget phases program keeps setting `name`.
Location BudgetLocation(const std::string& name, bool alias) {
  // Alias names pick a key by prefix. REMOTE is tested before CMDATA, and both read the fixed
  // PhysicalName value. Any other alias name is read under its own name in the data alias key.
  if (alias) {
    if (StartsWith(name, "REMOTE")) return {kRemoteAliasKey, kPhysicalName};
    if (StartsWith(name, "CMDATA")) return {kManagerAliasKey, kPhysicalName};
    return {kDataAliasKey, name};
  }
  // Non-alias names with these four prefixes map to fixed remote printer values, and REMOTE and
  // APRINTER share AuditPrinter. "PRINTEROPT" lacks the final S, so it falls through to the host
  // key under its own name.
  if (StartsWith(name, "REMOTE")) return {kRemoteSettingsKey, "AuditPrinter"};
  if (StartsWith(name, "BPRINTER")) return {kRemoteSettingsKey, "BatchPrinter"};
  if (StartsWith(name, "APRINTER")) return {kRemoteSettingsKey, "AuditPrinter"};
  if (StartsWith(name, "PRINTEROPTS")) {
    return {kRemoteSettingsKey, "BatchPrintOptions"};
  }
  return {kHostSettingsKey, name};
}

}  // namespace

// The billing generator's reader knows only the manager alias (prefix CMDATA) and the data alias.
// With alias false, every name is read from the host key under its own name, printer names
// included.
std::string ReadSetting(const std::string& name, bool alias) {
  std::string key = kHostSettingsKey;
  std::string value_name = name;
  if (alias) {
    if (StartsWith(name, "CMDATA")) {
      key = kManagerAliasKey;
      value_name = kPhysicalName;
    } else {
      key = kDataAliasKey;
    }
  }
  platform::SettingsStore& store = platform::Settings();
  std::string result;
  // There is no separate Usable check, so an unusable store fails here and shows this read box.
  // The box names the value name read, so CMDATA shows PhysicalName. The tests show that a value
  // missing from an existing key reads as empty with no box.
  if (!store.OpenKey(key) || !store.ReadValue(key, value_name, &result)) {
    platform::ShowInformation("Unable to read the '" + value_name +
                              "' value from the registry at this time." +
                              "\r\rPlease call Halvard, Inc. for assistance.");
    return std::string();
  }
  return result;
}

// The budget phases reader checks usability first and shows the "unable to open" box. Only then
// does it resolve the location, so a later failure box names the resolved value (BPRINTER shows
// BatchPrinter).
std::string ReadSettingV(const std::string& name, bool alias) {
  const Location where = BudgetLocation(name, alias);
  platform::SettingsStore& store = platform::Settings();
  if (!store.Usable()) {
    platform::ShowInformation(std::string(kRegistryUnusable) + kContact);
    return std::string();
  }
  std::string result;
  if (!store.OpenKey(where.key) ||
      !store.ReadValue(where.key, where.value, &result)) {
    // The two sentences follow each other without a separator.
    platform::ShowInformation("Not able to read the '" + where.value +
                              "' value from the registry at this time." +
                              kContact);
    return std::string();
  }
  return result;
}

// Takes three routes, tried in order: the exact name REMOTEPhysicalName, then any name whose text
// from the second character on starts with PRINTER, then the host key. It returns true only when
// every write of the chosen route succeeded.
bool WriteSetting(const std::string& name, const std::string& value) {
  platform::SettingsStore& store = platform::Settings();
  if (!store.Usable()) {
    platform::ShowInformation(std::string(kRegistryUnusable) + kContact);
    return false;
  }
  // Failure box that names the caller's setting name, not the stored value name. It returns false
  // so that each branch can return it directly.
  const auto cannot_reset = [&name] {
    platform::ShowInformation("Unable to reset the '" + name +
                              "' value at this time." + kContact);
    return false;
  };

  // The remote data folder goes into the data alias key, not the remote alias key, along with a
  // mode marker. If the first write fails, the second is skipped.
  if (name == "REMOTEPhysicalName") {
    if (!store.OpenKey(kDataAliasKey, /*create=*/true)) return cannot_reset();
    if (!store.WriteValue(kDataAliasKey, kPhysicalName, value) ||
        !store.WriteValue(kDataAliasKey, "Descripton", "REMOTE Mode")) {
      return cannot_reset();
    }
    return true;
  }

  // The size check keeps substr(1) from throwing on an empty name. The first character is
  // arbitrary: "XPRINTER" matches, while "PRINTER" itself does not and goes to the host key.
  if (name.size() > 1 && StartsWith(std::string_view(name).substr(1), "PRINTER")) {
    if (!store.OpenKey(kRemoteSettingsKey, /*create=*/true)) {
      platform::ShowInformation(
          std::string("Unable to reset the remote default printer value at "
                      "this time.") +
          kContact);
      return false;
    }
    // The first character picks the value: 'A' is the audit printer, 'P' the batch print options,
    // and anything else (B, X, ...) the batch printer.
    const char* value_name = name[0] == 'A'   ? "AuditPrinter"
                             : name[0] == 'P' ? "BatchPrintOptions"
                                              : "BatchPrinter";
    if (!store.WriteValue(kRemoteSettingsKey, value_name, value)) {
      return cannot_reset();
    }
    return true;
  }

  // Every other name, REMOTE included, is written under its own name in the host key.
  if (!store.OpenKey(kHostSettingsKey, /*create=*/true)) return cannot_reset();
  if (!store.WriteValue(kHostSettingsKey, name, value)) return cannot_reset();
  return true;
}

}  // namespace cv
