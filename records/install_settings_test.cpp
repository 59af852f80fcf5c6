// Installation settings of both programs on the in-memory store and on a
// settings file.
#include "records/install_settings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "record_test_support.h"

namespace cv {
namespace {

using platform::MsgButtons;
using platform::MsgKind;

// Contact sentence that the budget reader and the writer append directly after their first
// sentence.
const std::string kContact = "Please contact Halvard, Inc. for assistance.";

// Every location a setting can live at.
std::vector<std::pair<std::string, std::string>> AllLocations(
    const std::string& name) {
  // Covers the fixed PhysicalName slots of all three alias keys and the slots that depend on the
  // name. Together they are every location that either reader or the writer can choose.
  return {{kDataAliasKey, "PhysicalName"},    {kDataAliasKey, name},
         {kRemoteAliasKey, "PhysicalName"},  {kManagerAliasKey, "PhysicalName"},
         {kHostSettingsKey, name},           {kRemoteSettingsKey, "AuditPrinter"},
         {kRemoteSettingsKey, "BatchPrinter"},
         {kRemoteSettingsKey, "BatchPrintOptions"}};
}

// Fixture that routes the settings store to an in-memory store for the test's lifetime and records
// message boxes instead of showing them.
class InstallSettingsTest : public ::testing::Test {
 protected:
  // Stores a value naming its own location at every location, so that a
  // read shows which one it took.
  void FillEverywhere(const std::string& name) {
    for (const auto& [key, value] : AllLocations(name)) {
      // Each value is "key|value name", so a read result names the exact location it came from.
      // The assertion also requires WriteValue to succeed on a key that was never opened.
      ASSERT_TRUE(store_.WriteValue(key, value, key + "|" + value));
    }
  }

  // Requires exactly one box, an information box with only an OK button, carrying exactly this
  // text.
  void ExpectOneInformation(const std::string& text) {
    ASSERT_EQ(messages_.boxes().size(), 1u);
    EXPECT_EQ(messages_.boxes()[0].kind, MsgKind::Information);
    EXPECT_EQ(messages_.boxes()[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(messages_.boxes()[0].text, text);
  }

  platform::MemorySettingsStore store_;
  // Declared after store_, so it is built after store_ and torn down before it; store_ outlives
  // the redirection.
  platform::ScopedSettings scoped_{&store_};
  platform::RecordingMessages messages_;
};

// One expectation: the setting name and alias flag, and the key and value name the read must come
// from.
struct ReadCase {
  const char* name;
  bool alias;
  const char* key;
  const char* value;
};

TEST_F(InstallSettingsTest, BillingGeneratorReadsFromItsLocations) {
  const std::vector<ReadCase> cases = {
      {"PhysicalName", true, kDataAliasKey, "PhysicalName"},
      {"CMDATA", true, kManagerAliasKey, "PhysicalName"},
      {"CMDATAMGR", true, kManagerAliasKey, "PhysicalName"},
      // The billing generator knows no remote alias, and the prefix is
      // compared with its letter case.
      {"REMOTEPhysicalName", true, kDataAliasKey, "REMOTEPhysicalName"},
      {"cmdata", true, kDataAliasKey, "cmdata"},
      {"CMDAT", true, kDataAliasKey, "CMDAT"},
      {"AutoRetainers", false, kHostSettingsKey, "AutoRetainers"},
      {"CMDATA", false, kHostSettingsKey, "CMDATA"},
      {"BPRINTER", false, kHostSettingsKey, "BPRINTER"},
  };
  // Refilling before each case only overwrites the same locations with the same tags, so earlier
  // cases cannot change the result.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.alias ? " alias" : ""));
    FillEverywhere(c.name);
    EXPECT_EQ(ReadSetting(c.name, c.alias), std::string(c.key) + "|" + c.value);
  }
  // A successful read never shows a box, whichever location it took.
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(InstallSettingsTest, BudgetProgramReadsFromItsLocations) {
  const std::vector<ReadCase> cases = {
      {"REMOTE", true, kRemoteAliasKey, "PhysicalName"},
      {"REMOTEPhysicalName", true, kRemoteAliasKey, "PhysicalName"},
      {"CMDATA", true, kManagerAliasKey, "PhysicalName"},
      {"PhysicalName", true, kDataAliasKey, "PhysicalName"},
      {"Description", true, kDataAliasKey, "Description"},
      {"REMOTE", false, kRemoteSettingsKey, "AuditPrinter"},
      {"REMOTEPRINTER", false, kRemoteSettingsKey, "AuditPrinter"},
      {"BPRINTER", false, kRemoteSettingsKey, "BatchPrinter"},
      {"APRINTER", false, kRemoteSettingsKey, "AuditPrinter"},
      {"PRINTEROPTS", false, kRemoteSettingsKey, "BatchPrintOptions"},
      {"PRINTEROPT", false, kHostSettingsKey, "PRINTEROPT"},
      {"EntryMode", false, kHostSettingsKey, "EntryMode"},
      {"NumericOrder", false, kHostSettingsKey, "NumericOrder"},
      {"bprinter", false, kHostSettingsKey, "bprinter"},
  };
  // Each expected string is the tag that FillEverywhere stored at the location BudgetLocation
  // should choose.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.alias ? " alias" : ""));
    FillEverywhere(c.name);
    EXPECT_EQ(ReadSettingV(c.name, c.alias), std::string(c.key) + "|" + c.value);
  }
  EXPECT_TRUE(messages_.boxes().empty());
}

// The keys exist but hold other values. Both readers return empty and show no box, so the caller
// cannot tell this from an empty stored value.
TEST_F(InstallSettingsTest, MissingValueInExistingKeyReadsEmptyWithoutBox) {
  ASSERT_TRUE(store_.WriteValue(kHostSettingsKey, "EntryMode", "C"));
  ASSERT_TRUE(store_.WriteValue(kDataAliasKey, "Description", "data"));
  EXPECT_EQ(ReadSetting("AutoRetainers", false), "");
  EXPECT_EQ(ReadSetting("PhysicalName", true), "");
  EXPECT_EQ(ReadSettingV("NumericOrder", false), "");
  EXPECT_TRUE(messages_.boxes().empty());
}

// The fixture store starts with no keys, so OpenKey fails for every case. The key and value fields
// of ReadCase are unused here; only the value name shown in the box is checked.
TEST_F(InstallSettingsTest, BillingGeneratorMissingKeyShowsItsBox) {
  const std::vector<std::pair<ReadCase, std::string>> cases = {
      {{"PhysicalName", true, "", ""}, "PhysicalName"},
      {{"CMDATA", true, "", ""}, "PhysicalName"},
      {{"AutoRetainers", false, "", ""}, "AutoRetainers"},
  };
  for (const auto& [c, shown] : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before each case lets ExpectOneInformation demand exactly one box per read.
    messages_.Clear();
    EXPECT_EQ(ReadSetting(c.name, c.alias), "");
    ExpectOneInformation("Unable to read the '" + shown +
                         "' value from the registry at this time.\r\r"
                         "Please call Halvard, Inc. for assistance.");
  }
}

// The box names the resolved value name, so BPRINTER shows BatchPrinter and the REMOTE alias shows
// PhysicalName.
TEST_F(InstallSettingsTest, BudgetProgramMissingKeyShowsItsBox) {
  const std::vector<std::pair<ReadCase, std::string>> cases = {
      {{"REMOTE", true, "", ""}, "PhysicalName"},
      {{"PhysicalName", true, "", ""}, "PhysicalName"},
      {{"BPRINTER", false, "", ""}, "BatchPrinter"},
      {{"EntryMode", false, "", ""}, "EntryMode"},
  };
  for (const auto& [c, shown] : cases) {
    SCOPED_TRACE(c.name);
    messages_.Clear();
    EXPECT_EQ(ReadSettingV(c.name, c.alias), "");
    // The two sentences follow each other without a separator.
    ExpectOneInformation("Not able to read the '" + shown +
                         "' value from the registry at this time." + kContact);
  }
}

// The same unusable store gives a different box from each reader. The billing reader fails at the
// read, while the budget reader stops at its usability check.
TEST_F(InstallSettingsTest, UnusableStoreReadsEmptyWithEachProgramsBox) {
  FillEverywhere("EntryMode");
  // Values stay filled, so only usability decides the outcome.
  store_.set_unusable("damaged");
  EXPECT_EQ(ReadSetting("EntryMode", false), "");
  ExpectOneInformation(
      "Unable to read the 'EntryMode' value from the registry at this "
      "time.\r\rPlease call Halvard, Inc. for assistance.");
  messages_.Clear();
  EXPECT_EQ(ReadSettingV("EntryMode", false), "");
  ExpectOneInformation("Unable to open the registry at this time." + kContact);
}

struct WriteCase {
  const char* name;
  const char* key;
  const char* value;
};

// Each case writes to an empty store so that the count below sees only this write.
TEST_F(InstallSettingsTest, WriteSettingStoresAtItsLocation) {
  const std::vector<WriteCase> cases = {
      {"BPRINTER", kRemoteSettingsKey, "BatchPrinter"},
      {"APRINTER", kRemoteSettingsKey, "AuditPrinter"},
      {"PPRINTEROPTS", kRemoteSettingsKey, "BatchPrintOptions"},
      {"XPRINTER", kRemoteSettingsKey, "BatchPrinter"},
      {"EntryMode", kHostSettingsKey, "EntryMode"},
      {"NumericOrder", kHostSettingsKey, "NumericOrder"},
      {"PRINTER", kHostSettingsKey, "PRINTER"},
      {"REMOTE", kHostSettingsKey, "REMOTE"},
      {"Xprinter", kHostSettingsKey, "Xprinter"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemorySettingsStore fresh;
    // Redirects the writer to fresh for this iteration only, leaving store_ untouched; messages_
    // still records any box.
    platform::ScopedSettings scoped(&fresh);
    const std::string stored = std::string("value of ") + c.name;
    EXPECT_TRUE(WriteSetting(c.name, stored));
    std::string read;
    EXPECT_TRUE(fresh.ReadValue(c.key, c.value, &read));
    EXPECT_EQ(read, stored);
    // Nothing else was stored.
    size_t values = 0;
    // Counts values over all keys. Exactly one proves that no second location, such as a marker
    // value, was written.
    for (const auto& key : fresh.data().keys()) values += key.values.size();
    EXPECT_EQ(values, 1u);
  }
  EXPECT_TRUE(messages_.boxes().empty());
}

// The remote data folder lands in the data alias key, so both readers find it through the plain
// PhysicalName alias.
TEST_F(InstallSettingsTest, WriteRemoteDataDirectoryMarksTheAlias) {
  EXPECT_TRUE(WriteSetting("REMOTEPhysicalName", "/srv/remote"));
  std::string read;
  ASSERT_TRUE(store_.ReadValue(kDataAliasKey, "PhysicalName", &read));
  EXPECT_EQ(read, "/srv/remote");
  ASSERT_TRUE(store_.ReadValue(kDataAliasKey, "Descripton", &read));
  EXPECT_EQ(read, "REMOTE Mode");
  EXPECT_EQ(ReadSettingV("PhysicalName", true), "/srv/remote");
  EXPECT_EQ(ReadSetting("PhysicalName", true), "/srv/remote");
}

// Values written by WriteSetting read back through both readers, and a second write to the same
// name replaces the first.
TEST_F(InstallSettingsTest, WrittenSettingsReadBack) {
  EXPECT_TRUE(WriteSetting("EntryMode", "C"));
  EXPECT_TRUE(WriteSetting("BPRINTER", "Laser"));
  EXPECT_TRUE(WriteSetting("APRINTER", "Audit"));
  EXPECT_EQ(ReadSettingV("EntryMode", false), "C");
  EXPECT_EQ(ReadSetting("EntryMode", false), "C");
  EXPECT_EQ(ReadSettingV("BPRINTER", false), "Laser");
  EXPECT_EQ(ReadSettingV("APRINTER", false), "Audit");
  // REMOTE without alias reads AuditPrinter, so it returns what APRINTER wrote.
  EXPECT_EQ(ReadSettingV("REMOTE", false), "Audit");
  EXPECT_TRUE(WriteSetting("EntryMode", "N"));
  EXPECT_EQ(ReadSettingV("EntryMode", false), "N");
  EXPECT_TRUE(messages_.boxes().empty());
}

// A store that can be used but refuses to make keys or store values.
class RefusingStore : public platform::MemorySettingsStore {
 public:
  // With open_keys_ false, every OpenKey fails; otherwise the base store decides.
  bool OpenKey(std::string_view key, bool create) override {
    return open_keys_ && platform::MemorySettingsStore::OpenKey(key, create);
  }
  // Every write is refused, so any path that gets past OpenKey fails at its first write.
  bool WriteValue(std::string_view, std::string_view, std::string_view) override {
    return false;
  }
  bool open_keys_ = true;
};

// With keys refused, the printer route shows its own remote printer box, and every other route
// shows the box with the caller's name. With keys allowed, REMOTEPhysicalName already fails at its
// first write.
TEST_F(InstallSettingsTest, WriteFailuresShowTheirBoxes) {
  RefusingStore refusing;
  platform::ScopedSettings scoped(&refusing);
  struct Case {
    bool open_keys;
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {true, "EntryMode", "Unable to reset the 'EntryMode' value at this time." + kContact},
      {false, "EntryMode", "Unable to reset the 'EntryMode' value at this time." + kContact},
      {true, "REMOTEPhysicalName",
       "Unable to reset the 'REMOTEPhysicalName' value at this time." + kContact},
      {false, "BPRINTER",
       "Unable to reset the remote default printer value at this time." + kContact},
      {true, "BPRINTER", "Unable to reset the 'BPRINTER' value at this time." + kContact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.open_keys ? "" : " (keys refused)"));
    messages_.Clear();
    refusing.open_keys_ = c.open_keys;
    EXPECT_FALSE(WriteSetting(c.name, "v"));
    ExpectOneInformation(c.text);
  }
}

// The usability check comes before all three routes, so each one shows the same open box.
TEST_F(InstallSettingsTest, WriteToUnusableStoreFails) {
  store_.set_unusable("damaged");
  for (const char* name : {"EntryMode", "BPRINTER", "REMOTEPhysicalName"}) {
    SCOPED_TRACE(name);
    messages_.Clear();
    EXPECT_FALSE(WriteSetting(name, "v"));
    ExpectOneInformation("Unable to open the registry at this time." + kContact);
  }
}

// Values written through one file store are read by a second store opened on the same file after
// the first is gone.
TEST(InstallSettingsFileTest, SettingsSurviveInTheSettingsFile) {
  test::TempDir dir;
  platform::RecordingMessages messages;
  {
    platform::FileSettingsStore store(dir.File("settings.json"));
    platform::ScopedSettings scoped(&store);
    EXPECT_TRUE(WriteSetting("REMOTEPhysicalName", "/srv/cv"));
    EXPECT_TRUE(WriteSetting("NumericOrder", "Y"));
  }
  platform::FileSettingsStore store(dir.File("settings.json"));
  platform::ScopedSettings scoped(&store);
  EXPECT_EQ(ReadSetting("PhysicalName", true), "/srv/cv");
  EXPECT_EQ(ReadSettingV("NumericOrder", false), "Y");
  EXPECT_EQ(ReadSetting("NumericOrder", false), "Y");
  // This test has no fixture, so it records boxes in its own local recorder.
  EXPECT_TRUE(messages.boxes().empty());
}

}  // namespace
}  // namespace cv
