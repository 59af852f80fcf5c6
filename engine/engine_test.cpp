// The record operations through the library's entry points, on real stores
// in temporary directories, within one process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace cvengine::testing {
namespace {

// Fixture for every test here. Each test gets a fresh engine started with the default settings and
// its own temporary directory. UseTestServer must return an empty string before the engine starts.
// CvEngineInit answers kAlreadyInitialised while an engine exists, so the previous test's TearDown
// stopping the engine is what lets the next SetUp succeed.
class EngineTest : public ::testing::Test {
 protected:
  // An ASSERT failure here ends the test before its body runs, so no test runs without a live
  // engine.
  void SetUp() override {
    ASSERT_EQ(UseTestServer(), "");
    ASSERT_EQ(CvEngineInit(""), kSuccess);
  }
  // Tests that restart the engine with other settings or another backend also end here. The engine
  // is stopped first, and only then is the directory checked for a SQLite store left by a
  // PostgreSQL run.
  void TearDown() override {
    CvEngineStop();
    EXPECT_FALSE(SqliteStoreUnderPostgres(dir_)) << "the PostgreSQL backend wrote a SQLite store";
  }

  // Creates the test layout as `name` in the temporary directory and opens it.
  void CreateOpen(RecordFile& f, const std::string& name = "Fee.cf") {
    // A plain create replaces an existing file of that name. An ASSERT inside a helper returns
    // only from the helper, so the calling test goes on after a failure here.
    ASSERT_EQ(CreateFile(dir_.File(name), TestSpec()), kSuccess);
    ASSERT_EQ(f.Open(dir_.File(name)), kSuccess);
  }
  // Returns the record as Insert left it. Insert is given a pointer, so a record built with number
  // 0 comes back carrying the number the engine assigned, which the auto-increment test reads.
  std::string Add(RecordFile& f, const std::string& name, const std::string& code, const std::string& group = "AA",
                  uint32_t number = 0) {
    // Inserting on key 1 makes key 1 the key path of the currency that the insert leaves.
    std::string r = TestRecord(name, code, group, number);
    EXPECT_EQ(f.Insert(&r, 1), kSuccess) << name << " " << code;
    return r;
  }
  // Names (key 1 text) of the records a run of `op` from the currency gives.
  std::vector<std::string> Walk(RecordFile& f, uint16_t op, int8_t key) {
    // Stops at the first status other than success, whether end of file, no current record or
    // another key path. An empty result can therefore mean nothing was current, which the
    // lock-limit test depends on.
    std::vector<std::string> names;
    for (Read r = f.Get(op, key); r.status == kSuccess; r = f.Get(op, key)) names.push_back(RecordName(r.record));
    return names;
  }

  // Holds the record files and the store for this test only.
  TempDir dir_;
};

using Names = std::vector<std::string>;

// Traces the auto-increment rule: 1 for the first record, a given 100 kept as it is, then 100+1 =
// 101. After 101 is deleted, 101 is given again, because only the highest number remaining counts.
TEST_F(EngineTest, AutoIncrementGivesOneMoreThanTheHighestAndWritesItBack) {
  RecordFile f;
  CreateOpen(f);
  // Number 0 passed to TestRecord lets the engine pick the number.
  EXPECT_EQ(RecordNumber(Add(f, "a", "c1")), 1u);
  EXPECT_EQ(RecordNumber(Add(f, "b", "c2", "AA", 100)), 100u);  // a number given is kept
  std::string third = Add(f, "c", "c3");
  EXPECT_EQ(RecordNumber(third), 101u);
  // The stored record carries the number too.
  Read r = f.Get(kGetEqual, 1, TestRecord("c", "").substr(4, 10));
  // The lookup value is bytes 4-13 of a record built with that name, which is the name padded to
  // key 1's width.
  ASSERT_EQ(r.status, kSuccess);
  EXPECT_EQ(r.record, third);
  // The highest deleted: the next number is one more than the highest left.
  ASSERT_EQ(f.Delete(), kSuccess);
  // The Get above left record 101 current, so the Delete removed it. The highest number left is
  // 100, which gives 101 again.
  EXPECT_EQ(RecordNumber(Add(f, "d", "c4")), 101u);
  // A number in use is a duplicate of a unique key.
  std::string again = TestRecord("e", "c5", "AA", 100);
  // An explicit number already used is refused like any other duplicate on a unique key.
  EXPECT_EQ(f.Insert(&again, 1), kDuplicateKey);
  // Three records remain: 1, 100 and 101.
  EXPECT_EQ(f.Count(), 3u);
}

// Records that share a key value stay in the order they took it. Adams, inserted between the
// Bakers, does not break up B1, B2 and B3.
TEST_F(EngineTest, DuplicatesFollowEachOtherInInsertionOrder) {
  RecordFile f;
  CreateOpen(f);
  Add(f, "Baker", "B1");
  Add(f, "Adams", "A1");
  Add(f, "Baker", "B2");
  Add(f, "Baker", "B3");
  std::string baker = TestRecord("Baker", "").substr(4, 10);
  // GetEqual on a duplicated value lands on the first record that took the value.
  Read r = f.Get(kGetEqual, 1, baker);
  ASSERT_EQ(r.status, kSuccess);
  EXPECT_EQ(r.record.substr(14, 2), "B1");
  std::vector<std::string> codes;
  while ((r = f.Get(kGetNext, 1)).status == kSuccess) codes.push_back(r.record.substr(14, 2));
  EXPECT_EQ(r.status, kEndOfFile);
  EXPECT_EQ(codes, (Names{"B2", "B3"}));

  // An update that gives a record the value puts it after the others.
  r = f.Get(kGetEqual, 1, TestRecord("Adams", "").substr(4, 10));
  ASSERT_EQ(r.status, kSuccess);
  // The record keeps its own number, so this is the same record renamed and not a new one. It
  // joins the Bakers after B3.
  ASSERT_EQ(f.Update(TestRecord("Baker", "A1", "AA", RecordNumber(r.record)), 1), kSuccess);
  codes.clear();
  for (r = f.Get(kGetFirst, 1); r.status == kSuccess; r = f.Get(kGetNext, 1)) codes.push_back(r.record.substr(14, 2));
  EXPECT_EQ(codes, (Names{"B1", "B2", "B3", "A1"}));
  codes.clear();
  // Walking backwards gives exactly the reverse order, so the insertion order also holds going
  // back.
  for (r = f.Get(kGetLast, 1); r.status == kSuccess; r = f.Get(kGetPrevious, 1)) codes.push_back(r.record.substr(14, 2));
  EXPECT_EQ(codes, (Names{"A1", "B3", "B2", "B1"}));
}

// A duplicate on a unique key must leave every key and the record count as they were.
TEST_F(EngineTest, UniqueKeyRefusesADuplicateAndWritesNothing) {
  RecordFile f;
  CreateOpen(f);
  Add(f, "Adams", "C1");
  std::string other = Add(f, "Brown", "C2");
  std::string dup = TestRecord("Zed", "C1");
  // The name Zed is new, but code C1 on key 2 is taken.
  EXPECT_EQ(f.Insert(&dup, 1), kDuplicateKey);
  EXPECT_EQ(f.Count(), 2u);
  // Key 1 has no entry for Zed, so the refused insert wrote no partial index entry.
  EXPECT_EQ(f.Get(kGetEqual, 1, TestRecord("Zed", "").substr(4, 10)).status, kKeyNotFound);
  EXPECT_EQ(f.Get(kGetEqual, 0, std::string("\x03\0\0\0", 4)).status, kKeyNotFound);

  // An update to a taken value is refused as a whole.
  ASSERT_EQ(f.Get(kGetEqual, 2, "C2    ").status, kSuccess);
  // The changed record takes a new name, which is free, and the code C1, which is taken. The free
  // name must not be stored either.
  std::string changed = other;
  changed.replace(4, 10, "Brownest  ");
  changed.replace(14, 6, "C1    ");
  // The update runs with key 2 as the current key path, which the Get above on "C2    " set.
  EXPECT_EQ(f.Update(changed, 2), kDuplicateKey);
  Read r = f.Get(kGetEqual, 2, "C2    ");
  ASSERT_EQ(r.status, kSuccess);
  // Both checks after the refusal show the record unchanged and no trace of the new name.
  EXPECT_EQ(r.record, other);
  EXPECT_EQ(f.Get(kGetEqual, 1, "Brownest  ").status, kKeyNotFound);
}

// Bytes 20-21 feed key 3 here. Changing them is refused, while a change to key 1's bytes is
// accepted.
TEST_F(EngineTest, UpdateRefusesAChangedKeyThatIsNotModifiable) {
  RecordFile f;
  CreateOpen(f);
  std::string r = Add(f, "Adams", "C1", "G1");
  std::string regrouped = r;
  regrouped.replace(20, 2, "G2");
  // After this refusal the record must still be current, or the rename below would fail with
  // kInvalidPositioning.
  EXPECT_EQ(f.Update(regrouped, 1), kModifiableKeyChanged);
  std::string renamed = r;
  renamed.replace(4, 10, "Adamson   ");
  EXPECT_EQ(f.Update(renamed, 1), kSuccess);
  // Key 3 still finds the record under G1 and now returns the new name.
  EXPECT_EQ(f.Get(kGetEqual, 3, "G1").record, renamed);
}

// Stored names are B, D and F. Each case probes a value that is present, or the gap C, or a value
// beyond either end. For example, GetLessOrEqual with C finds no C and steps down to B, and
// GetGreater with F runs off the end.
TEST_F(EngineTest, SearchesFindTheirNeighbours) {
  RecordFile f;
  CreateOpen(f);
  for (const char* n : {"D", "B", "F"}) Add(f, n, n);
  // Pads a name with blanks to key 1's 10 bytes, the form stored in the records.
  auto key = [](const std::string& n) { return (n + std::string(10, ' ')).substr(0, 10); };
  struct Case {
    uint16_t op;
    std::string key;
    int16_t status;
    std::string found;
  } cases[] = {
      {kGetEqual, key("D"), kSuccess, "D"},       {kGetEqual, key("C"), kKeyNotFound, ""},
      {kGetGreaterOrEqual, key("D"), kSuccess, "D"}, {kGetGreaterOrEqual, key("C"), kSuccess, "D"},
      {kGetGreater, key("D"), kSuccess, "F"},     {kGetGreater, key("F"), kEndOfFile, ""},
      {kGetLessOrEqual, key("D"), kSuccess, "D"}, {kGetLessOrEqual, key("C"), kSuccess, "B"},
      {kGetLess, key("D"), kSuccess, "B"},        {kGetLess, key("B"), kEndOfFile, ""},
      {kGetFirst, "", kSuccess, "B"},             {kGetLast, "", kSuccess, "F"},
      // A partial key padded with zero bytes, as the record layer sends it,
      // sorts before every stored value that begins with it.
      {kGetGreaterOrEqual, "D", kSuccess, "D"},   {kGetLessOrEqual, "D", kSuccess, "B"},
  };
  // All cases run on key 1. Each Get sets the currency afresh, so the order of the cases does not
  // matter.
  for (const Case& c : cases) {
    Read r = f.Get(c.op, 1, c.key);
    EXPECT_EQ(r.status, c.status) << c.op << " '" << c.key << "'";
    if (c.status == kSuccess) {
      EXPECT_EQ(RecordName(r.record), c.found) << c.op << " '" << c.key << "'";
      // The key buffer receives the key found. Only its first 10 bytes are checked, because the
      // rest of the buffer is not part of key 1.
      EXPECT_EQ(r.key.substr(0, 10), key(c.found)) << "the key buffer receives the key found";
    }
  }
}

// Covers currency: what needs a current record, what happens at the ends, after a delete, and
// after an update that moves a record.
TEST_F(EngineTest, NextAndPreviousMoveFromTheCurrentRecord) {
  RecordFile f;
  CreateOpen(f);
  // Nothing current after the open.
  EXPECT_EQ(f.Get(kGetNext, 1).status, kInvalidPositioning);
  // Every operation that needs a current record, reads and writes alike, answers
  // kInvalidPositioning right after the open.
  EXPECT_EQ(f.Get(kGetPrevious, 1).status, kInvalidPositioning);
  EXPECT_EQ(f.Get(kStepNext, 1).status, kInvalidPositioning);
  uint32_t pos = 0;
  EXPECT_EQ(f.Position(&pos), kInvalidPositioning);
  EXPECT_EQ(f.Update(TestRecord("x", "x"), 1), kInvalidPositioning);
  EXPECT_EQ(f.Delete(), kInvalidPositioning);

  // Keys A to E are inserted in order, so key 1 order matches insertion order here.
  for (const char* n : {"A", "B", "C", "D", "E"}) Add(f, n, n);
  ASSERT_EQ(f.Get(kGetLast, 1).status, kSuccess);
  // At E there is no next record.
  EXPECT_EQ(f.Get(kGetNext, 1).status, kEndOfFile);
  // The end leaves the currency where it was.
  EXPECT_EQ(RecordName(f.Get(kGetPrevious, 1).record), "D");
  // Next on another key path than the currency's.
  EXPECT_EQ(f.Get(kGetNext, 2).status, kDifferentKeyNumber);

  // After a delete, next and previous continue from where the record stood.
  ASSERT_EQ(f.Get(kGetEqual, 1, "C         ").status, kSuccess);
  // After the delete no record is current, so Position fails. Next and previous still work from
  // the place where C stood.
  ASSERT_EQ(f.Delete(), kSuccess);
  EXPECT_EQ(f.Position(&pos), kInvalidPositioning);
  EXPECT_EQ(RecordName(f.Get(kGetNext, 1).record), "D");
  ASSERT_EQ(f.Get(kGetEqual, 1, "B         ").status, kSuccess);
  ASSERT_EQ(f.Delete(), kSuccess);
  // With C and B gone, the record before B's old place is A.
  EXPECT_EQ(RecordName(f.Get(kGetPrevious, 1).record), "A");

  // After an update that changes the key, the currency follows the record.
  ASSERT_EQ(f.Get(kGetEqual, 1, "A         ").status, kSuccess);
  // This read makes A current again, and its record is the base for the update.
  std::string moved = f.Get(kGetEqual, 1, "A         ").record;
  moved.replace(4, 10, "DD        ");
  // Renaming A to DD moves it between D and E in key 1 order.
  ASSERT_EQ(f.Update(moved, 1), kSuccess);
  // Next starts from DD's new place, so only E follows. Previous from DD, below, gives only D.
  EXPECT_EQ(Walk(f, kGetNext, 1), (Names{"E"}));
  ASSERT_EQ(f.Get(kGetEqual, 1, "DD        ").status, kSuccess);
  EXPECT_EQ(Walk(f, kGetPrevious, 1), (Names{"D"}));
}

// Steps follow insertion order (C, A, B) and not key order, and a record's position survives
// deletes and inserts of other records.
TEST_F(EngineTest, StepsWalkPositionsAndPositionsStayWithTheirRecords) {
  RecordFile f;
  CreateOpen(f);
  for (const char* n : {"C", "A", "B"}) Add(f, n, n);
  // Step operations are given key 0 here.
  ASSERT_EQ(RecordName(f.Get(kStepFirst, 0).record), "C");
  EXPECT_EQ(Walk(f, kStepNext, 0), (Names{"A", "B"}));
  ASSERT_EQ(RecordName(f.Get(kStepLast, 0).record), "B");
  EXPECT_EQ(Walk(f, kStepPrevious, 0), (Names{"A", "C"}));

  // A's position is taken before C is deleted and Z inserted, to show it still finds A afterwards.
  ASSERT_EQ(f.Get(kGetEqual, 1, "A         ").status, kSuccess);
  uint32_t a_pos = 0;
  ASSERT_EQ(f.Position(&a_pos), kSuccess);
  ASSERT_EQ(f.Get(kGetEqual, 1, "C         ").status, kSuccess);
  ASSERT_EQ(f.Delete(), kSuccess);
  // Z is added after the delete, and the walk below shows it behind B on key 1.
  Add(f, "Z", "Z");
  // Get direct makes the record current on the key path it is given.
  Read r = f.Direct(a_pos, 1);
  ASSERT_EQ(r.status, kSuccess);
  EXPECT_EQ(RecordName(r.record), "A");
  EXPECT_EQ(r.key.substr(0, 10), "A         ");
  // C was deleted, so key 1 continues from A to B and then Z.
  EXPECT_EQ(Walk(f, kGetNext, 1), (Names{"B", "Z"}));
  // A step leaves a current record without a key path: next takes the key given.
  ASSERT_EQ(RecordName(f.Get(kStepFirst, 0).record), "A");
  // After C was deleted the first step lands on A. Next on key 2 then walks the codes A, B and Z,
  // taking the key path from this call.
  EXPECT_EQ(Walk(f, kGetNext, 2), (Names{"B", "Z"}));

  // Position 0 and a position never handed out are both refused, not read.
  EXPECT_EQ(f.Direct(0, 1).status, kInvalidRecordAddress);
  EXPECT_EQ(f.Direct(999, 1).status, kInvalidRecordAddress);
}

// Stat returns the create layout byte for byte. Only the record count changes, and the file is
// opened under a different case of its name.
TEST_F(EngineTest, StatReturnsTheCreateLayoutWithTheRecordCount) {
  // A segmented key (name + group) with duplicates, an integer key, and a
  // key-only file with a preallocation flag (kept, without effect).
  std::string spec = MakeSpec(40, 3, {{1, 4, 0, 15}, {5, 10, 1 | 16, 0}, {21, 2, 1, 0}, {25, 8, 2, 1}}, 16 | 4);
  // The file is created as Spec.cf and opened as spec.cf below, which relies on names ignoring
  // letter case.
  ASSERT_EQ(CreateFile(dir_.File("Spec.cf"), spec), kSuccess);
  RecordFile f;
  ASSERT_EQ(f.Open(dir_.File("spec.cf")), kSuccess);
  Read r = f.Stat();
  ASSERT_EQ(r.status, kSuccess);
  // Stat returns the layout exactly as created while the file is still empty.
  EXPECT_EQ(r.record, spec);
  std::string rec(40, 'x');
  // A 40-byte record to match the spec's record length, with its first four bytes zeroed.
  rec.replace(0, 4, std::string(4, '\0'));
  ASSERT_EQ(f.Insert(&rec), kSuccess);
  r = f.Stat();
  std::string expected = spec;
  expected[5] = 1;
  // After one insert, byte 5 of the Stat answer holds the count 1 and every other byte still
  // matches the spec.
  EXPECT_EQ(r.record, expected);

  // Create with "do not overwrite" refuses; plain create replaces.
  ASSERT_EQ(f.Close(), kSuccess);
  // Mode -1 is "do not overwrite", so SPEC.cf is taken to be the same file as Spec.cf.
  EXPECT_EQ(CreateFile(dir_.File("SPEC.cf"), spec, -1), kFileAlreadyExists);
  // A plain create over the existing file replaces it, and the reopened file reports TestSpec.
  ASSERT_EQ(CreateFile(dir_.File("SPEC.cf"), TestSpec()), kSuccess);
  ASSERT_EQ(f.Open(dir_.File("spec.cf")), kSuccess);
  EXPECT_EQ(f.Stat().record, TestSpec());
}

// Key 0 is a signed integer key of 4 bytes. It must order by numeric value, not by bytes.
TEST_F(EngineTest, IntegerKeysOrderByValue) {
  // Key 0: a signed 4-byte integer at bytes 1-4; the rest text.
  ASSERT_EQ(CreateFile(dir_.File("Int.cf"), MakeSpec(8, 1, {{1, 4, 1, 1}})), kSuccess);
  RecordFile f;
  ASSERT_EQ(f.Open(dir_.File("Int.cf")), kSuccess);
  // The values mix signs and include 70000, which is above 65535. Under a plain byte comparison
  // the negative values would sort after the positive ones.
  for (int32_t v : {5, -3, 70000, 0, -70000, 1}) {
    std::string rec(8, ' ');
    std::memcpy(rec.data(), &v, 4);
    ASSERT_EQ(f.Insert(&rec), kSuccess);
  }
  std::vector<int32_t> order;
  for (Read r = f.Get(kGetFirst, 0); r.status == kSuccess; r = f.Get(kGetNext, 0)) {
    int32_t v;
    std::memcpy(&v, r.record.data(), 4);
    order.push_back(v);
  }
  // The walk must return the values in plain numeric order.
  EXPECT_EQ(order, (std::vector<int32_t>{-70000, -3, 0, 1, 5, 70000}));
}

// Buffers of the wrong length are refused, and a refused read leaves the caller's buffer as it
// was.
TEST_F(EngineTest, BuffersOfTheWrongLengthAreRefusedUntouched) {
  RecordFile f;
  CreateOpen(f);
  Add(f, "A", "A");
  std::string rec = TestRecord("B", "B");
  // The test record is 32 bytes long: 31 and 33 are both refused.
  std::string shorter = rec.substr(0, 31), longer = rec + "x";
  EXPECT_EQ(f.Insert(&shorter, 1), kRecordLengthError);
  EXPECT_EQ(f.Insert(&longer, 1), kRecordLengthError);
  EXPECT_EQ(f.Count(), 1u);

  // Each case gives an op with a data length and a key length. Reads need room for the whole
  // 32-byte record. GetEqual needs the 10 bytes of key 1. GetPosition and GetDirect need 4 bytes.
  // Stat needs more than 47 bytes.
  struct Case {
    uint16_t op;
    uint16_t data_len;
    uint8_t key_len;
    int16_t status;
  } cases[] = {
      {kGetFirst, 31, 255, kRecordLengthError},  {kGetFirst, 32, 255, kSuccess},
      {kGetFirst, 200, 255, kSuccess},            {kGetEqual, 32, 9, kKeyBufferTooShort},
      {kGetEqual, 32, 10, kSuccess},              {kStepFirst, 0, 255, kRecordLengthError},
      {kGetPosition, 3, 255, kRecordLengthError}, {kGetPosition, 4, 255, kSuccess},
      {kStat, 47, 255, kRecordLengthError},       {kStat, 80, 255, kSuccess},
      {kUpdate, 31, 255, kRecordLengthError},     {kGetDirect, 3, 255, kRecordLengthError},
  };
  // Each case is independent of the ones before it.
  for (const Case& c : cases) {
    // Each case starts with A current, so Update and GetPosition have a record to work on.
    ASSERT_EQ(f.Get(kGetFirst, 1).status, kSuccess);
    // The buffer is filled with '#' so any write into it can be seen. It is at least 4 bytes, so
    // even the length-0 case has a real buffer.
    std::string data(std::max<uint16_t>(c.data_len, 4), '#');
    // GetDirect and Update read from the buffer, so they get real record bytes of the case's
    // length. For that reason the untouched-buffer check below skips them.
    if (c.op == kGetDirect || c.op == kUpdate) data = rec.substr(0, c.data_len);
    std::string key = "A         ";
    key.resize(255, '\0');
    uint16_t len = c.data_len;
    // The entry point is called directly so that each case's own data length and key length reach
    // the engine.
    int16_t st = CvEngineCall(c.op, f.block().data(), data.data(), &len, key.data(), c.key_len, 1);
    EXPECT_EQ(st, c.status) << "op " << c.op << " length " << c.data_len;
    // A successful read into a 200-byte buffer reports the record length, 32, and not the buffer
    // size.
    if (st == kSuccess && c.op == kGetFirst) {
      EXPECT_EQ(len, kTestRecordLength) << "a read returns the record length";
    }
    if (st != kSuccess && c.op != kUpdate && c.op != kGetDirect) {
      EXPECT_EQ(data, std::string(data.size(), '#')) << "op " << c.op << ": a refused read writes nothing";
    }
  }
}

// Bad blocks, ops, key numbers, transaction states, null pointers and names must each give a
// status.
TEST_F(EngineTest, BadInputGivesAStatusNeverACrash) {
  RecordFile f;
  CreateOpen(f);
  Add(f, "A", "A");
  // Three position blocks name no open file: every byte 0x5a, a copy of the live block with one
  // byte flipped, and a null pointer. Each must answer kFileNotOpen.
  std::array<char, CV_POSITION_BLOCK_SIZE> garbage;
  garbage.fill('\x5a');
  std::array<char, CV_POSITION_BLOCK_SIZE> copied = f.block();
  copied[8] ^= 1;  // another generation of the same slot
  std::string data(64, '\0');
  std::string key(256, '\0');
  auto call = [&](uint16_t op, void* block, int8_t key_num, uint8_t key_len = 255) {
    uint16_t len = static_cast<uint16_t>(data.size());
    return CvEngineCall(op, block, data.data(), &len, key.data(), key_len, key_num);
  };
  EXPECT_EQ(call(kGetFirst, garbage.data(), 1), kFileNotOpen);
  EXPECT_EQ(call(kGetFirst, copied.data(), 1), kFileNotOpen);
  EXPECT_EQ(call(kGetFirst, nullptr, 1), kFileNotOpen);
  EXPECT_EQ(call(kInsert, garbage.data(), 1), kFileNotOpen);
  EXPECT_EQ(call(kClose, garbage.data(), 1), kFileNotOpen);
  EXPECT_EQ(call(99, f.block().data(), 1), kInvalidOperation);
  // An insert with the single no-wait bias is invalid, as are op 99, 505 and begin plus 200.
  EXPECT_EQ(call(int{kInsert} + kSingleNoWait, f.block().data(), 1), kInvalidOperation);
  EXPECT_EQ(call(505, f.block().data(), 1), kInvalidOperation);
  EXPECT_EQ(call(kBeginTransaction + 200, nullptr, 0), kInvalidOperation);
  // The test layout has keys 0 to 3. Any other key number, including negatives and the int8_t
  // extremes, is refused before the file is touched.
  for (int8_t k : {int8_t{4}, int8_t{-1}, int8_t{127}, int8_t{-128}})
    EXPECT_EQ(call(kGetFirst, f.block().data(), k), kInvalidKeyNumber) << int{k};
  // Unlock takes negative key numbers such as -1 and -2, but -3 is not one it accepts.
  EXPECT_EQ(call(kUnlock, f.block().data(), -3), kInvalidKeyNumber);
  EXPECT_EQ(call(kEndTransaction, nullptr, 0), kNoTransaction);
  EXPECT_EQ(call(kAbortTransaction, nullptr, 0), kNoTransaction);
  // Only one transaction can be active at a time, so the second begin is refused while the first
  // is open.
  EXPECT_EQ(call(int{kBeginTransaction} + kConcurrent, nullptr, 0), kSuccess);
  EXPECT_EQ(call(int{kBeginTransaction} + kConcurrent, nullptr, 0), kTransactionActive);
  EXPECT_EQ(call(kAbortTransaction, nullptr, 0), kSuccess);
  uint16_t len = 32;
  // A null data buffer with a claimed length of 32 is refused, and the length is written back as
  // 0.
  EXPECT_EQ(CvEngineCall(kGetFirst, f.block().data(), nullptr, &len, key.data(), 255, 1), kRecordLengthError);
  EXPECT_EQ(len, 0) << "no data buffer is no room";
  // A null length pointer is refused as a length error.
  EXPECT_EQ(CvEngineCall(kGetFirst, f.block().data(), data.data(), nullptr, key.data(), 255, 1), kRecordLengthError);
  len = 32;
  // A null key pointer counts as a key buffer with no room.
  EXPECT_EQ(CvEngineCall(kGetEqual, f.block().data(), data.data(), &len, nullptr, 255, 1), kKeyBufferTooShort);

  // Names.
  RecordFile g;
  // Each name case is opened with a mode. The mode travels in the key-number argument, so modes 5
  // and -5 come back as kInvalidKeyNumber.
  struct NameCase {
    std::string name;
    int8_t mode;
    int16_t status;
  } names[] = {
      {"", 0, kInvalidFileName},
      {dir_.path() + "/", 0, kInvalidFileName},
      {dir_.File(".."), 0, kInvalidFileName},
      {dir_.File("Missing.cf"), 0, kFileNotFound},
      {dir_.File("nowhere/Fee.cf"), 0, kFileNotFound},
      {dir_.File("Fee.cf"), 5, kInvalidKeyNumber},
      {dir_.File("Fee.cf"), -5, kInvalidKeyNumber},
  };
  // An empty name, a directory, "..", a missing file and a missing directory are each refused with
  // their own status.
  for (const NameCase& c : names) EXPECT_EQ(g.Open(c.name, c.mode), c.status) << c.name;
  // Creating in a directory that does not exist is a create error, not "not found".
  EXPECT_EQ(CreateFile(dir_.File("nowhere/New.cf"), TestSpec()), kCreateError);

  // A closed position block is refused.
  std::array<char, CV_POSITION_BLOCK_SIZE> old = f.block();
  // The copy of the block is taken before the close, so it holds the handle that was just closed.
  ASSERT_EQ(f.Close(), kSuccess);
  // The block of a closed file stays refused afterwards.
  EXPECT_EQ(call(kGetFirst, old.data(), 1), kFileNotOpen);
}

// Each malformed create specification is refused with its own status, and no file is left behind.
TEST_F(EngineTest, MalformedCreateSpecificationsAreRefused) {
  // The what text of each case is printed with a failure to tell the cases apart.
  struct Case {
    const char* what;
    std::string spec;
    int16_t status;
  } cases[] = {
      {"too short", std::string(10, '\0'), kFileSpecificationError},
      {"record length 0", MakeSpec(0, 1, {{1, 4, 0, 15}}), kInvalidRecordLength},
      {"segments missing", MakeSpec(32, 2, {{1, 4, 0, 15}}), kFileSpecificationError},
      {"key past the record", MakeSpec(32, 1, {{30, 4, 0, 0}}), kInvalidKeyPosition},
      {"key at position 0", MakeSpec(32, 1, {{0, 4, 0, 0}}), kInvalidKeyPosition},
      {"zero key length", MakeSpec(32, 1, {{1, 0, 0, 0}}), kKeyLengthInvalid},
      {"unknown key flag", MakeSpec(32, 1, {{1, 4, 64, 0}}), kInvalidKeyFlags},
      {"unknown key type", MakeSpec(32, 1, {{1, 4, 0, 7}}), kInvalidKeyType},
      {"integer of 3 bytes", MakeSpec(32, 1, {{1, 3, 0, 1}}), kKeyLengthInvalid},
      {"segmented auto-increment", MakeSpec(32, 1, {{1, 4, 16, 15}, {5, 4, 0, 0}}), kAutoIncrementAttribute},
      {"auto-increment duplicates", MakeSpec(32, 1, {{1, 4, 1, 15}}), kAutoIncrementAttribute},
      {"variable-length file", MakeSpec(32, 1, {{1, 4, 0, 15}}, 1), kFileSpecificationError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFile(dir_.File("Bad.cf"), c.spec), c.status) << c.what;
    // A refused create leaves no record file of that name.
    EXPECT_EQ(FileService(kFileExists, dir_.File("Bad.cf")), kFileNotFound) << c.what;
  }
}

// 5000 random calls on an open file must never crash it, must always give a status of zero or
// more, and must never damage the store.
TEST_F(EngineTest, RandomCallsOnAnOpenFileNeverCrash) {
  RecordFile f;
  CreateOpen(f);
  // Names A to T with codes 0 to 19 give 20 records for the random reads to find.
  for (int i = 0; i < 20; ++i) Add(f, std::string(1, static_cast<char>('A' + i)), std::to_string(i));
  // A fixed seed makes a failing run reproducible.
  std::mt19937 rng(20240611);
  std::vector<char> data(300), key(256);
  for (int i = 0; i < 5000; ++i) {
    for (char& c : data) c = static_cast<char>(rng() % 4 == 0 ? rng() : 'A' + rng() % 3);
    for (char& c : key) c = static_cast<char>(rng() % 4 == 0 ? rng() : 'A' + rng() % 3);
    // The op is 0-39. One time in three a bias of 100 to 400 is added, so both plain and biased
    // forms are tried.
    uint16_t op = static_cast<uint16_t>(rng() % 40 + (rng() % 3 == 0 ? 100 * (rng() % 5) : 0));
    // Open, create, close and begin are skipped, so the file's block stays valid for the whole
    // run.
    if (op % 100 == kOpen || op % 100 == kCreate || op % 100 == kClose || op % 100 == kBeginTransaction) continue;
    uint16_t len = static_cast<uint16_t>(rng() % 300);
    auto key_len = static_cast<uint8_t>(rng() % 256);
    // Key numbers run from -3 to 4, so both invalid keys and the negative unlock forms are
    // reached.
    auto key_num = static_cast<int8_t>(static_cast<int>(rng() % 8) - 3);
    int16_t st = CvEngineCall(op, f.block().data(), data.data(), &len, key.data(), key_len, key_num);
    // A negative status, an unreadable store or an I/O error would each mean a call reached a
    // failure inside the engine.
    EXPECT_GE(st, 0);
    EXPECT_NE(st, kStoreUnreadable);
    EXPECT_NE(st, kIoError);
  }
  // Ends any transaction the random ops may have left open before the file is checked.
  CvEngineCall(kAbortTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // The file is still sound.
  std::string r = TestRecord("Last", "Last");
  // After the run, an insert and a lookup on key 2 must still work.
  ASSERT_EQ(f.Insert(&r, 1), kSuccess);
  EXPECT_EQ(f.Get(kGetEqual, 2, "Last  ").record, r);
}

// The SQLite store's own files: these cases run on the embedded store only
// (cv_add_test BACKENDS leaves out the suites named SqliteStore*).
class SqliteStoreTest : public EngineTest {};

// Damage to the embedded store is reported as kStoreUnreadable on open, exists and create, and a
// store path that is a directory is treated the same way.
TEST_F(SqliteStoreTest, DamagedStoreGivesAStatus) {
  RecordFile f;
  CreateOpen(f);
  Add(f, "A", "A");
  // The engine is stopped before the store file is overwritten. CvEngineInit is called again
  // below.
  CvEngineStop();
  std::string store = dir_.File("corvanta.store");
  // Keep the size, replace everything.
  {
    // The stream is opened at the end of the file, so tellg gives its size, and the noise keeps
    // that size.
    std::ifstream in(store, std::ios::binary | std::ios::ate);
    auto size = in.tellg();
    std::ofstream out(store, std::ios::binary | std::ios::trunc);
    std::string noise(static_cast<size_t>(size), '\0');
    std::mt19937 rng(7);
    for (char& c : noise) c = static_cast<char>(rng());
    out << noise;
  }
  // The SQLite write-ahead log and shared-memory files are removed, so no intact copy of the data
  // survives next to the noise.
  std::remove((store + "-wal").c_str());
  std::remove((store + "-shm").c_str());
  // A fresh engine opens the damaged store.
  ASSERT_EQ(CvEngineInit(""), kSuccess);
  RecordFile g;
  EXPECT_EQ(g.Open(dir_.File("Fee.cf")), kStoreUnreadable);
  EXPECT_EQ(FileService(kFileExists, dir_.File("Fee.cf")), kStoreUnreadable);
  EXPECT_EQ(CreateFile(dir_.File("Other.cf"), TestSpec()), kStoreUnreadable);

  // A store that is not a file at all.
  TempDir other;
  // A directory named like the store file must also give kStoreUnreadable, not a crash.
  ASSERT_EQ(mkdir(other.File("corvanta.store").c_str(), 0755), 0);
  EXPECT_EQ(g.Open(other.File("Fee.cf")), kStoreUnreadable);
}

// Record file names ignore letter case and accept backslashes as well as slashes.
TEST_F(EngineTest, NamesIgnoreLetterCaseAndTakeEitherSeparator) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Relative names in this test resolve inside the temporary directory. The old working directory
  // is restored at the end.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ASSERT_EQ(CreateFile("YCase.cf", TestSpec()), kSuccess);
  RecordFile a, b, c;
  // Two handles open the same file through different spellings of its name.
  EXPECT_EQ(a.Open("\\ycase.cf"), kSuccess);
  EXPECT_EQ(b.Open(dir_.path() + "\\YCASE.CF"), kSuccess);
  std::string r = TestRecord("Shared", "S");
  ASSERT_EQ(a.Insert(&r, 1), kSuccess);
  // The record inserted through a is read through b, so both spellings name one file.
  EXPECT_EQ(b.Get(kGetFirst, 1).record, r);
  EXPECT_EQ(FileService(kFileExists, "./yCase.Cf"), kSuccess);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // A backslash separates directories when the file is created, and a slash in another case opens
  // it.
  EXPECT_EQ(CreateFile("sub\\Inner.cf", TestSpec()), kSuccess);
  EXPECT_EQ(c.Open(dir_.File("sub/inner.CF")), kSuccess);
  ASSERT_EQ(chdir(cwd), 0);
}

// The file services report existence, copy and delete record files, take names in any case, and
// refuse files that are open.
TEST_F(EngineTest, FileServicesExistCopyAndDeleteRecordFiles) {
  RecordFile f;
  CreateOpen(f, "Template.cf");
  Add(f, "B", "B");
  Add(f, "A", "A");
  Add(f, "B", "B2");
  // A's position in the source file, to show that a copy keeps positions.
  ASSERT_EQ(f.Get(kGetEqual, 1, "A         ").status, kSuccess);
  uint32_t a_pos = 0;
  ASSERT_EQ(f.Position(&a_pos), kSuccess);

  EXPECT_EQ(FileService(kFileExists, dir_.File("template.CF")), kSuccess);
  EXPECT_EQ(FileService(kFileExists, dir_.File("Work.cf")), kFileNotFound);
  TempDir elsewhere;
  EXPECT_EQ(FileService(kFileExists, elsewhere.File("Work.cf")), kFileNotFound);
  // Asking about a file in a directory without a store creates no store there.
  EXPECT_FALSE(std::filesystem::exists(elsewhere.File("corvanta.store"))) << "a test creates nothing";

  for (const std::string& target : {dir_.File("Work.cf"), elsewhere.File("Work.cf")}) {
    // The copy service takes one argument: the source name, a NUL byte, then the target name.
    ASSERT_EQ(FileService(kFileCopy, dir_.File("Template.cf") + std::string(1, '\0') + target), kSuccess) << target;
    RecordFile w;
    ASSERT_EQ(w.Open(target), kSuccess);
    // The copy has the same definition and record count as the source.
    EXPECT_EQ(w.Stat().record, f.Stat().record) << "definition and count";
    Read r = w.Direct(a_pos, 1);
    ASSERT_EQ(r.status, kSuccess) << "positions are kept";
    EXPECT_EQ(RecordName(r.record), "A");
    std::vector<std::string> codes;
    for (r = w.Get(kGetFirst, 1); r.status == kSuccess; r = w.Get(kGetNext, 1)) codes.push_back(r.record.substr(14, 2));
    // The codes are 2-byte slices of 6-byte fields, hence "A " and "B ". B stays before B2 in the
    // copy.
    EXPECT_EQ(codes, (Names{"A ", "B ", "B2"})) << "duplicates keep their order";
    std::string next = TestRecord("C", "C");
    ASSERT_EQ(w.Insert(&next, 1), kSuccess);
    // Auto-increment in the copy continues from its highest number, 3, so the new record gets 4.
    EXPECT_EQ(RecordNumber(next), 4u);
    EXPECT_EQ(w.Count(), 4u);
    // Open: neither replaced nor deleted.
    EXPECT_EQ(FileService(kFileCopy, dir_.File("Template.cf") + std::string(1, '\0') + target), kFileLocked);
    // An open target can be neither replaced by a copy nor deleted.
    EXPECT_EQ(FileService(kFileDelete, target), kFileLocked);
    ASSERT_EQ(w.Close(), kSuccess);
  }
  // Mode -1 refuses to overwrite a file that already exists.
  EXPECT_EQ(FileService(kFileCopy, dir_.File("Template.cf") + std::string(1, '\0') + dir_.File("Work.cf"), -1),
            kFileAlreadyExists);
  EXPECT_EQ(FileService(kFileCopy, dir_.File("Gone.cf") + std::string(1, '\0') + dir_.File("New.cf")),
            kFileNotFound);
  // A copy argument with no NUL-separated target is an invalid name.
  EXPECT_EQ(FileService(kFileCopy, dir_.File("Template.cf")), kInvalidFileName);
  // Deleting works in any letter case, and a second delete finds nothing.
  EXPECT_EQ(FileService(kFileDelete, dir_.File("WORK.cf")), kSuccess);
  EXPECT_EQ(FileService(kFileExists, dir_.File("Work.cf")), kFileNotFound);
  EXPECT_EQ(FileService(kFileDelete, dir_.File("Work.cf")), kFileNotFound);
  // Copying and deleting the targets left the source with its three records.
  EXPECT_EQ(f.Count(), 3u) << "the source is untouched";
}

// A store backed up to another directory, and across backends when PostgreSQL is in use, keeps
// every record's position and duplicate order.
TEST_F(EngineTest, AStoreMovesToTheOtherBackendAndBackWithItsPositionsAndOrder) {
  // Duplicates in the order they took their value (one moved to it by an
  // update), a gap where a record was deleted, positions kept.
  RecordFile f;
  // The final layout here is: B1 at position 1, C1 renamed B at 3 and placed after B2, B2 at 4,
  // and position 2 empty after A1's delete.
  CreateOpen(f);
  Add(f, "B", "B1");
  Add(f, "A", "A1");
  Add(f, "C", "C1");
  Add(f, "B", "B2");
  ASSERT_EQ(f.Get(kGetEqual, 1, "C         ").status, kSuccess);
  // Number 3 keeps it the same record, the one first inserted as C.
  ASSERT_EQ(f.Update(TestRecord("B", "C1", "AA", 3), 1), kSuccess);
  ASSERT_EQ(f.Get(kGetEqual, 2, "A1    ").status, kSuccess);
  ASSERT_EQ(f.Delete(), kSuccess);
  // Lists the records in key 1 order with their positions and codes, so order and positions are
  // compared together.
  auto picture = [this](RecordFile& r) {
    std::vector<std::string> rows;
    for (Read x = r.Get(kGetFirst, 1); x.status == kSuccess; x = r.Get(kGetNext, 1)) {
      uint32_t pos = 0;
      EXPECT_EQ(r.Position(&pos), kSuccess);
      rows.push_back(std::to_string(pos) + " " + RecordName(x.record) + " " + x.record.substr(14, 6));
    }
    return rows;
  };
  const std::vector<std::string> before = picture(f);
  // Three records remain, since A1 was deleted.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(f.Close(), kSuccess);

  TempDir across, back;
  // The backup service takes the source directory, a NUL byte, then the target. The target may
  // carry a backend prefix.
  auto backup = [](const std::string& from, const std::string& to) {
    return FileService(kStoreBackup, from + std::string(1, '\0') + to);
  };
  // On PostgreSQL, the store goes out to a SQLite directory, is checked there, and comes back to
  // the server. The engine restarts each time the backend variable changes.
  if (PostgresBackend()) {
    // From the server to the embedded store, looked at there, and back to
    // the server.
    ASSERT_EQ(backup(dir_.path(), "sqlite:" + across.path()), kSuccess);
    // A target that already holds record files is not overwritten.
    EXPECT_EQ(backup(dir_.path(), "sqlite:" + across.path()), kFileAlreadyExists) << "the target holds record files";
    CvEngineStop();
    // The backend is read when the engine starts, so the setenv takes effect only with the
    // CvEngineInit that follows.
    setenv("CV_ENGINE_BACKEND", "sqlite", 1);
    ASSERT_EQ(CvEngineInit(""), kSuccess);
    RecordFile a;
    ASSERT_EQ(a.Open(across.File("Fee.cf")), kSuccess);
    EXPECT_EQ(picture(a), before);
    ASSERT_EQ(a.Close(), kSuccess);
    ASSERT_EQ(backup(across.path(), "postgres:" + back.path()), kSuccess);
    CvEngineStop();
    setenv("CV_ENGINE_BACKEND", "postgres", 1);
    ASSERT_EQ(CvEngineInit(""), kSuccess);
  } else {
    // With SQLite only, the store makes two hops inside the embedded backend.
    ASSERT_EQ(backup(dir_.path(), across.path()), kSuccess);
    EXPECT_EQ(backup(dir_.path(), across.path()), kFileAlreadyExists) << "the target holds record files";
    ASSERT_EQ(backup(across.path(), back.path()), kSuccess);
  }
  RecordFile b;
  // The file name is matched in a different case.
  ASSERT_EQ(b.Open(back.File("fee.CF")), kSuccess);
  EXPECT_EQ(picture(b), before);
  std::string r = TestRecord("D", "D1");
  ASSERT_EQ(b.Insert(&r, 1), kSuccess);
  uint32_t pos = 0;
  ASSERT_EQ(b.Position(&pos), kSuccess);
  // Highest position copied is 4, so the new record must not reuse a gap or an old position.
  EXPECT_GT(pos, 4u) << "positions go on after the highest copied";
  ASSERT_EQ(b.Close(), kSuccess);

  // Finding a store reports whether a directory has one.
  EXPECT_EQ(FileService(kStoreFind, dir_.path()), kSuccess);
  TempDir empty;
  EXPECT_EQ(FileService(kStoreFind, empty.path()), kFileNotFound);
  // Looking for a store creates none.
  EXPECT_FALSE(std::filesystem::exists(empty.File("corvanta.store"))) << "looking makes nothing";
  RecordFile open;
  ASSERT_EQ(open.Open(dir_.File("Fee.cf")), kSuccess);
  // A store with an open file cannot be dropped.
  EXPECT_EQ(FileService(kStoreDrop, dir_.path()), kFileLocked) << "a file of it is open";
  ASSERT_EQ(open.Close(), kSuccess);
  // After the drop, its files and the store are gone.
  EXPECT_EQ(FileService(kStoreDrop, dir_.path()), kSuccess);
  EXPECT_EQ(FileService(kStoreFind, dir_.path()), kFileNotFound);
  EXPECT_EQ(open.Open(dir_.File("Fee.cf")), kFileNotFound);
  EXPECT_EQ(FileService(kStoreDrop, dir_.path()), kFileNotFound);
}

// One transaction covers both files, although it is begun and ended through fee's block. The first
// round aborts and the second commits.
TEST_F(EngineTest, AbortUndoesEveryChangeAndEndKeepsThem) {
  RecordFile fee, bill;
  CreateOpen(fee, "Fee.cf");
  CreateOpen(bill, "Bill.cf");
  Add(fee, "Keep", "K1");
  Add(fee, "Change", "C1");
  Add(bill, "Gone", "G1");
  // Collects the records of both files in position order, using steps on key 0.
  auto snapshot = [&] {
    std::vector<std::string> all;
    for (RecordFile* f : {&fee, &bill}) {
      for (Read r = f->Get(kStepFirst, 0); r.status == kSuccess; r = f->Get(kStepNext, 0)) all.push_back(r.record);
    }
    return all;
  };
  std::vector<std::string> before = snapshot();
  // Each round makes the same changes. The abort round must leave no trace, so the commit round
  // starts from the original records.
  for (bool commit : {false, true}) {
    // Concurrent transaction begun through fee.
    ASSERT_EQ(fee.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
    Add(fee, "New", "N1");
    Add(bill, "New", "N2");
    Read r = fee.Get(kGetEqual, 1, "Change    ");
    ASSERT_EQ(r.status, kSuccess);
    std::string changed = r.record;
    changed.replace(4, 10, "Changed   ");
    ASSERT_EQ(fee.Update(changed, 1), kSuccess);
    ASSERT_EQ(bill.Get(kGetEqual, 1, "Gone      ").status, kSuccess);
    ASSERT_EQ(bill.Delete(), kSuccess);
    // The transaction sees its own changes.
    EXPECT_EQ(fee.Count(), 3u);
    // Inside the transaction, Gone is already absent from bill.
    EXPECT_EQ(bill.Get(kGetEqual, 1, "Gone      ").status, kKeyNotFound);
    uint16_t op = commit ? kEndTransaction : kAbortTransaction;
    ASSERT_EQ(fee.Call(op, nullptr, nullptr, 0).status, kSuccess);
    if (!commit) {
      // Abort must restore every record of both files, including the deleted one and the updated
      // one.
      EXPECT_EQ(snapshot(), before);
    }
  }
  // After the commit, fee holds Keep, Changed and New (3 records). Bill lost Gone and gained New,
  // leaving 1.
  EXPECT_EQ(fee.Count(), 3u);
  EXPECT_EQ(bill.Count(), 1u);
  EXPECT_EQ(fee.Get(kGetEqual, 1, "Changed   ").status, kSuccess);
  EXPECT_EQ(bill.Get(kGetEqual, 1, "Gone      ").status, kKeyNotFound);
}

// With LockLimit=3, a multi-lock transaction holds at most three record locks. Rereading a record
// already locked takes no new lock, and Unlock frees room for another.
TEST_F(EngineTest, LockLimitRefusesTheReadThatWouldExceedIt) {
  // The engine is restarted so the settings text takes effect.
  CvEngineStop();
  ASSERT_EQ(CvEngineInit("LockLimit=3"), kSuccess);
  RecordFile f;
  CreateOpen(f);
  for (const char* n : {"A", "B", "C", "D", "E"}) Add(f, n, n);
  // Concurrent transaction begun with the multi-lock bias.
  ASSERT_EQ(f.Call(int{kBeginTransaction} + kConcurrentMultiLock, nullptr, nullptr, 0).status, kSuccess);
  // Walk gives nothing because no record is current right after the begin.
  EXPECT_EQ(Walk(f, kGetNext, 1).size(), 0u);  // nothing current yet
  ASSERT_EQ(RecordName(f.Get(kGetFirst, 1).record), "A");
  uint32_t a_pos = 0;
  ASSERT_EQ(f.Position(&a_pos), kSuccess);
  ASSERT_EQ(RecordName(f.Get(kGetNext, 1).record), "B");
  ASSERT_EQ(RecordName(f.Get(kGetNext, 1).record), "C");
  // A, B and C hold the three locks, so reading D is refused.
  Read r = f.Get(kGetNext, 1);
  EXPECT_EQ(r.status, kTooManyLocks);
  // The refused read leaves the record buffer zeroed.
  EXPECT_EQ(r.record, std::string(kTestRecordLength, '\0')) << "no record is returned";
  // Unlocking one record makes room; the currency did not move.
  ASSERT_EQ(f.Unlock(-1, a_pos), kSuccess);
  // C is still current, so next gives D, which takes the lock A gave up.
  EXPECT_EQ(RecordName(f.Get(kGetNext, 1).record), "D");
  // Locks are now held on B, C and D.
  EXPECT_EQ(f.Get(kGetNext, 1).status, kTooManyLocks);
  // Rereading a record already locked takes no new lock.
  EXPECT_EQ(RecordName(f.Get(kGetPrevious, 1).record), "C");
  // Ending the transaction releases every lock.
  ASSERT_EQ(f.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  // Outside the transaction plain reads take no locks; +400 reads do.
  EXPECT_EQ(Walk(f, kGetNext, 1), (Names{"D", "E"}));
  // Outside a transaction, only reads with the multiple no-wait bias lock: A, B and C again, then
  // the fourth is refused.
  ASSERT_EQ(f.Get(int{kGetFirst} + kMultipleNoWait, 1).status, kSuccess);
  ASSERT_EQ(f.Get(int{kGetNext} + kMultipleNoWait, 1).status, kSuccess);
  ASSERT_EQ(f.Get(int{kGetNext} + kMultipleNoWait, 1).status, kSuccess);
  EXPECT_EQ(f.Get(int{kGetNext} + kMultipleNoWait, 1).status, kTooManyLocks);
  // Unlock with key -2 releases every lock, so the refused read goes through afterwards.
  ASSERT_EQ(f.Unlock(-2), kSuccess);
  EXPECT_EQ(f.Get(int{kGetNext} + kMultipleNoWait, 1).status, kSuccess);
}

// Two handles on one file: a change through b makes a's earlier read stale.
TEST_F(EngineTest, UpdateRefusesARecordChangedSinceItWasRead) {
  RecordFile a, b;
  CreateOpen(a);
  // b opens the file that CreateOpen made for a.
  ASSERT_EQ(b.Open(dir_.File("Fee.cf")), kSuccess);
  Add(a, "Shared", "S1");
  Read ra = a.Get(kGetFirst, 1);
  Read rb = b.Get(kGetFirst, 1);
  std::string by_b = rb.record;
  by_b.replace(22, 4, "bbbb");
  // Bytes 22-26 are not part of any key the tests use, so only the record body changes.
  ASSERT_EQ(b.Update(by_b, 1), kSuccess);
  std::string by_a = ra.record;
  by_a.replace(22, 4, "aaaa");
  // Both the update and the delete from a are refused because the record changed after a read it.
  EXPECT_EQ(a.Update(by_a, 1), kConflict);
  EXPECT_EQ(a.Delete(), kConflict);
  // Reading again gives b's version and clears the conflict for a.
  EXPECT_EQ(a.Get(kGetFirst, 1).record, by_b);
  EXPECT_EQ(a.Update(by_a, 1), kSuccess) << "after reading it again";
}

// A file inside a transaction must answer every read and write exactly as a file outside one does,
// and both must end with the same records after the commit.
TEST_F(EngineTest, ATransactionSeesItsOwnChangesAsIfTheyWereWritten) {
  // The same random run of reads and writes on two files with the same
  // records: one inside a transaction (its changes kept until the end),
  // one outside (every change written at once). Every answer must be the
  // same, and after the commit so must both files.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Each seed gives a different run of operations.
    SCOPED_TRACE(seed);
    RecordFile in, out;
    std::string in_name = "In" + std::to_string(seed) + ".cf";
    std::string out_name = "Out" + std::to_string(seed) + ".cf";
    CreateOpen(in, in_name);
    CreateOpen(out, out_name);
    // 40 records with names N0 to N6, so names repeat, and codes C0 to C39, which are unique.
    for (int i = 0; i < 40; ++i) {
      std::string name = "N" + std::to_string(i % 7), code = "C" + std::to_string(i);
      Add(in, name, code);
      Add(out, name, code);
    }
    std::vector<std::string> log_in, log_out;
    // Both runs use the same seed, so in and out make the same calls in the same order, and the
    // logs can be compared entry by entry.
    auto run = [&](RecordFile& f, std::vector<std::string>* log) {
      // The generator is created inside run, so both runs start from the same seed state.
      std::mt19937 rng(seed);
      // Codes from D100 upward are never taken, so those inserts cannot be duplicates.
      int fresh = 100;
      // A zero status logs the record as well. Any other status logs only the status.
      auto note = [&](const Read& r) { log->push_back(std::to_string(r.status) + ":" + (r.status ? "" : r.record)); };
      for (int step = 0; step < 600; ++step) {
        // The value decides which of 12 cases runs.
        int what = static_cast<int>(rng() % 12);
        int8_t key = static_cast<int8_t>(1 + rng() % 2);
        // Names N7 and N8 were never inserted, so some lookups miss.
        std::string name = "N" + std::to_string(rng() % 9);
        std::string code = "C" + std::to_string(rng() % 60);
        switch (what) {
          case 0: {
            // Two times in three a fresh code, otherwise a code from C0 to C59, which can collide.
            std::string r = TestRecord(name, rng() % 3 ? "D" + std::to_string(fresh++) : code);
            log->push_back("insert " + std::to_string(f.Insert(&r, key)));
            break;
          }
          case 1: {
            // The current record again, by its position.
            uint32_t pos = 0;
            // Without a current record, the run logs "no current" instead of a read.
            if (f.Position(&pos) != kSuccess) {
              log->push_back("no current");
              break;
            }
            note(f.Direct(pos, key));
            break;
          }
          case 2:
          case 3: {
            Read r = f.Get(what == 2 ? kGetNext : kGetPrevious, key);
            note(r);
            break;
          }
          case 4:
            note(f.Get(rng() % 2 ? kGetFirst : kGetLast, key));
            break;
          case 5:
            note(f.Get(kGetGreaterOrEqual, 1, (name + std::string(10, ' ')).substr(0, 10)));
            break;
          case 6:
            note(f.Get(kGetEqual, 2, (code + std::string(6, ' ')).substr(0, 6)));
            break;
          // The update's target is found through key 2 by code. A miss logs nothing, on both runs
          // alike.
          case 7: {
            // Update the current record: a new name, sometimes a new code.
            Read cur = f.Get(kGetEqual, 2, (code + std::string(6, ' ')).substr(0, 6));
            if (cur.status != kSuccess) break;
            std::string changed = cur.record;
            changed.replace(4, 10, (name + std::string(10, ' ')).substr(0, 10));
            // Half the updates also change the code, to an E code that can collide with an earlier
            // one.
            if (rng() % 2) changed.replace(14, 6, ("E" + std::to_string(rng() % 60) + "     ").substr(0, 6));
            log->push_back("update " + std::to_string(f.Update(changed, key)));
            break;
          }
          // Delete only when the lookup by code found a record.
          case 8: {
            Read cur = f.Get(kGetEqual, 2, (code + std::string(6, ' ')).substr(0, 6));
            if (cur.status == kSuccess) log->push_back("delete " + std::to_string(f.Delete()));
            break;
          }
          case 9:
            note(f.Get(rng() % 2 ? kStepNext : kStepPrevious, 0));
            break;
          case 10:
            note(f.Get(kStepFirst, 0));
            break;
          case 11:
            log->push_back("count " + std::to_string(f.Count()));
            break;
        }
      }
    };
    // The run outside the transaction goes first. Every change there is written at once.
    run(out, &log_out);
    // Only in's run happens inside the transaction.
    ASSERT_EQ(in.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
    run(in, &log_in);
    ASSERT_EQ(log_in.size(), log_out.size());
    // The first differing answer stops the seed, with its index reported.
    for (size_t i = 0; i < log_in.size(); ++i) ASSERT_EQ(log_in[i], log_out[i]) << "answer " << i;
    ASSERT_EQ(in.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
    // After the commit all four keys are compared. Key 0 is walked with steps, the others with
    // next.
    for (int8_t key : {0, 1, 2, 3}) {
      std::vector<std::string> a, b;
      // Key 0 uses steps; keys 1 to 3 use first and next.
      uint16_t first = key == 0 ? uint16_t{kStepFirst} : uint16_t{kGetFirst};
      uint16_t next = key == 0 ? uint16_t{kStepNext} : uint16_t{kGetNext};
      for (Read r = in.Get(first, key); r.status == kSuccess; r = in.Get(next, key)) a.push_back(r.record);
      for (Read r = out.Get(first, key); r.status == kSuccess; r = out.Get(next, key)) b.push_back(r.record);
      EXPECT_EQ(a, b) << "key " << int{key};
    }
  }
}

// Duplicate checks inside a big transaction must still see values in the store, values the
// transaction inserted, and values it deleted.
TEST_F(EngineTest, ALargeTransactionStillRefusesDuplicateValues) {
  // Past a few thousand inserts a transaction looks the store's values up
  // in memory: they must still be the store's.
  RecordFile f;
  // Old and Gone are in the store before the transaction begins.
  CreateOpen(f);
  Add(f, "Old", "OLD");
  Add(f, "Gone", "GONE");
  ASSERT_EQ(f.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
  ASSERT_EQ(f.Get(kGetEqual, 2, "GONE  ").status, kSuccess);
  // Gone is deleted inside the transaction, which frees its code.
  ASSERT_EQ(f.Delete(), kSuccess);
  // 5000 inserts with codes "0" to "4999". Names repeat every 50.
  for (int i = 0; i < 5000; ++i) Add(f, "N" + std::to_string(i % 50), std::to_string(i));
  std::string r = TestRecord("Again", "OLD");
  // Code OLD exists only in the store.
  EXPECT_EQ(f.Insert(&r, 1), kDuplicateKey) << "a value in the store";
  r = TestRecord("Again", "4999");
  EXPECT_EQ(f.Insert(&r, 1), kDuplicateKey) << "a value of the transaction";
  r = TestRecord("Again", "GONE");
  // GONE was deleted within this transaction, so it is free again.
  EXPECT_EQ(f.Insert(&r, 1), kSuccess) << "a value the transaction deleted";
  ASSERT_EQ(f.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  // Old, 5000 new records and Again make 5002. Gone is no longer there.
  EXPECT_EQ(f.Count(), 5002u);
  EXPECT_EQ(RecordName(f.Get(kGetEqual, 2, "GONE  ").record), "Again");
}

// An insert made through f joins the transaction begun on other. Closing f does not commit it;
// abort or end settles it later.
TEST_F(EngineTest, AFileClosedInATransactionKeepsItsChangesUntilTheEnd) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    std::string name = commit ? "Kept.cf" : "Undone.cf";
    RecordFile f, other;
    CreateOpen(f, name);
    CreateOpen(other, "Other" + name);
    // The transaction is begun through other's block, yet the next insert through f joins it.
    ASSERT_EQ(other.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
    // New is inserted through f while the transaction is open.
    Add(f, "New", "N1");
    ASSERT_EQ(f.Close(), kSuccess);
    // The file stays the transaction's: it cannot be deleted meanwhile.
    EXPECT_EQ(FileService(kFileDelete, dir_.File(name)), kFileLocked);
    // Reopened within the same transaction, the file shows the change not yet committed.
    ASSERT_EQ(f.Open(dir_.File(name)), kSuccess);
    EXPECT_EQ(RecordName(f.Get(kGetFirst, 1).record), "New") << "reopened, it shows the changes";
    ASSERT_EQ(f.Close(), kSuccess);
    // Abort in the first round, end in the second.
    ASSERT_EQ(other.Call(commit ? kEndTransaction : kAbortTransaction, nullptr, nullptr, 0).status, kSuccess);
    ASSERT_EQ(f.Open(dir_.File(name)), kSuccess);
    // Aborting undid the insert (0 records), and ending kept it (1 record).
    EXPECT_EQ(f.Count(), commit ? 1u : 0u);
    ASSERT_EQ(f.Close(), kSuccess);
    // The transaction held the file. Once it ends, delete works.
    EXPECT_EQ(FileService(kFileDelete, dir_.File(name)), kSuccess) << "let go when the transaction ended";
  }
}

}  // namespace
}  // namespace cvengine::testing
