#include "records/file_structure.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records/abort.h"
#include "records/record_access.h"

namespace cv {
namespace {

// Records of one file in key order; the key is the record's first bytes.
class FakeAccess : public RecordFileAccess {
 public:
  // Installs itself as the record access layer for its lifetime. The destructor puts back the
  // previous one.
  explicit FakeAccess(std::vector<std::string> records)
      : records_(std::move(records)) {
    previous_ = SetRecordFileAccess(this);
  }
  ~FakeAccess() override { SetRecordFileAccess(previous_); }

  void ReadFirst(int file, TDynCharArr& buffer, bool& at_end) override {
    last_file = file;
    position_ = 0;
    Deliver(buffer, at_end);
  }
  // A read past the last record sets at_end and leaves the buffer as it was.
  void ReadNext(int file, TDynCharArr& buffer, bool& at_end) override {
    last_file = file;
    ++position_;
    Deliver(buffer, at_end);
  }
  bool ReadByKey(int, const std::string& key, TDynCharArr& buffer,
                 bool& at_end, int kind) override {
    // at_end is cleared even when nothing matches. Only kind 0 matches, comparing the key as a
    // prefix of each record.
    at_end = false;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (kind == 0 && records_[i].compare(0, key.size(), key) == 0) {
        position_ = i;
        buffer = records_[i];
        return true;
      }
    }
    return false;
  }
  int32_t SetBookmark(int, TDynCharArr&) override {
    bookmark_ = position_;
    // Adds one so the first record's bookmark is 1, not 0.
    return static_cast<int32_t>(position_) + 1;
  }
  void GotoBookmark(int, TDynCharArr& buffer) override {
    position_ = bookmark_;
    buffer = records_[position_];
  }

  int last_file = -1;

 private:
  void Deliver(TDynCharArr& buffer, bool& at_end) {
    at_end = position_ >= records_.size();
    if (!at_end) buffer = records_[position_];
  }

  std::vector<std::string> records_;
  size_t position_ = 0;
  size_t bookmark_ = 0;
  RecordFileAccess* previous_;
};

TEST(FileStructureTest, EmptySlotsAreSkippedByPackAndUnpack) {
  TCVFileStructure s;
  int offset = 1;
  for (int i = 0; i < 18; ++i) {
    if (i == 14 || i == 15) continue;
    s.AddStringField("F" + std::to_string(i), i, 1, offset, 2);
    offset += 2;
  }
  // Slots 14 and 15 stay empty: 16 fields of 2 bytes make 32, while the count is 18.
  EXPECT_EQ(s.FieldCount(), 18);
  EXPECT_EQ(s.TotalSize(), 32);
  EXPECT_EQ(s.LastIndex(), 17);
  EXPECT_EQ(s.FieldByIndex(14), nullptr);
  EXPECT_EQ(s.FieldByIndex(300), nullptr);
  for (int i = 0; i < 18; ++i) {
    if (TFieldInfo* f = s.FieldByIndex(i)) {
      f->SetAsString(std::string(1, static_cast<char>('a' + i)) + "-");
    }
  }
  s.AllocateBuffer();
  s.PackFields();
  // The letters o and p are missing, because their slots are empty.
  EXPECT_EQ(s.Buffer(), "a-b-c-d-e-f-g-h-i-j-k-l-m-n-q-r-");

  // Buffer() returns a reference, so this edits the structure's own buffer.
  s.Buffer()[0] = 'Z';  // the buffer itself, not a copy
  s.UnpackFields();
  EXPECT_EQ(s.FieldByIndex(0)->RawValue(), "Z-");
  EXPECT_EQ(s.FieldByIndex(17)->RawValue(), "r-");
}

TEST(FileStructureTest, PackPadsShortValuesAndUnpackReadsFixedWidths) {
  TCVFileStructure s;
  TFieldInfo* code = s.AddStringField("Code", 0, 1, 1, 4);
  TFieldInfo* name = s.AddStringField("Name", 1, 1, 5, 6);
  TPacDecFieldInfo* amount = s.AddPacDecField("Amount", 2, 4, 2, 11, 3);
  code->SetAsString("AB");
  name->SetAsString("TOO LONG NAME");
  amount->SetAsFloat(-1.5);
  s.PackFields();  // the buffer grows to the last field's end
  // -1.5 with 2 decimals in 3 bytes is the digits 00150 and the sign D. The buffer grows to offset
  // 11 plus 3 bytes minus 1, which is 13.
  EXPECT_EQ(s.Buffer(), std::string("AB  TOO LO") + std::string("\x00\x15\x0D", 3));
  EXPECT_EQ(s.Buffer().size(), 13u);

  s.SetBufferLength(6);  // the name is cut off by the buffer's end
  s.UnpackFields();
  EXPECT_EQ(code->RawValue(), "AB  ");
  // The name starts at byte 5, so only bytes 5 and 6 remain in a buffer of 6. The amount at byte
  // 11 is wholly past the end.
  EXPECT_EQ(name->RawValue(), "TO    ");
  EXPECT_EQ(amount->RawValue(), "   ");
}

TEST(FileStructureTest, OverlappingFieldsPackWhereTheyUnpack) {
  TCVFileStructure s;
  s.AddStringField("MultiRange", 0, 5, 2, 1);
  s.AddStringField("RangeStart", 1, 5, 2, 3);
  s.AddStringField("RangeEnd", 2, 5, 5, 2);
  s.SetBuffer("xMABYZ");
  s.UnpackFields();
  s.Buffer().assign(6, '.');
  s.PackFields();
  // Each overlapping field takes the same bytes it wrote, so repacking restores them. Byte 1
  // belongs to no field and stays '.'.
  EXPECT_EQ(s.Buffer(), ".MABYZ");
}

TEST(FileStructureTest, PackWritesAtOffsetsAndSetBufferCopies) {
  // A gap between two fields stays as it is; fields are not moved together.
  TCVFileStructure s;
  s.AddStringField("Code", 0, 1, 1, 2);
  s.AddStringField("Flag", 1, 1, 5, 1);
  TDynCharArr given = "....!.";
  s.SetBuffer(given);
  s.FieldByIndex(0)->SetAsString("AB");
  s.FieldByIndex(1)->SetAsString("Y");
  s.PackFields();
  // Bytes 3, 4 and 6 belong to no field and keep their values.
  EXPECT_EQ(s.Buffer(), "AB..Y.");
  // The given buffer was copied: neither changes the other.
  EXPECT_EQ(given, "....!.");
  given[0] = 'Z';
  s.UnpackFields();
  EXPECT_EQ(s.FieldByIndex(0)->RawValue(), "AB");
}

TEST(FileStructureTest, ReadsUnpackWhenAsked) {
  FakeAccess access({"AAA1", "BBB2"});
  TCVFileStructure s;
  s.SetFileNumber(7);
  s.SetBufferLength(4);
  TFieldInfo* key = s.AddStringField("Key", 0, 1, 1, 3);
  s.SetAutoUnpack(true);

  s.ReadFirst();
  EXPECT_EQ(access.last_file, 7);
  EXPECT_FALSE(s.AtEnd());
  EXPECT_EQ(key->RawValue(), "AAA");
  s.ReadNext();
  EXPECT_EQ(key->RawValue(), "BBB");
  int32_t mark = s.SetBookmark();
  // The fake gives the position plus one, so a bookmark on the second record is 2.
  EXPECT_NE(mark, 0);

  // At the end the unchanged buffer is unpacked again.
  key->SetRawValue("???");
  s.ReadNext();
  EXPECT_TRUE(s.AtEnd());
  // The end leaves the buffer holding the last record.
  EXPECT_EQ(s.Buffer(), "BBB2");
  EXPECT_EQ(key->RawValue(), "BBB");

  key->SetRawValue("???");
  EXPECT_FALSE(s.ReadKey("ZZZ", 0));
  EXPECT_EQ(key->RawValue(), "???");
  EXPECT_FALSE(s.AtEnd());
  EXPECT_TRUE(s.ReadKey("AAA", 0));
  EXPECT_EQ(key->RawValue(), "AAA");

  s.GotoBookmark();  // no unpacking
  EXPECT_EQ(s.Buffer(), "BBB2");
  EXPECT_EQ(key->RawValue(), "AAA");

  s.SetAutoUnpack(false);
  s.ReadFirst();
  EXPECT_EQ(s.Buffer(), "AAA1");
  EXPECT_EQ(key->RawValue(), "AAA");
  EXPECT_TRUE(s.ReadKey("BBB", 0));
  EXPECT_EQ(key->RawValue(), "AAA");
}

TEST(FileStructureTest, ReadsWithoutFileLayerAbort) {
  RecordFileAccess* saved = SetRecordFileAccess(nullptr);
  TCVFileStructure s;
  try {
    s.ReadFirst();
    ADD_FAILURE() << "no abort";
  } catch (const Abort& e) {
    // Restoring the saved layer comes after the catch, so later tests see it again.
    EXPECT_EQ(e.message(), "WBTRV32.DLL is not loaded!");
  }
  SetRecordFileAccess(saved);
}

TEST(FileStructureTest, BadRegistrationsAreRefused) {
  TCVFileStructure s;
  EXPECT_THROW(s.AddStringField("X", 256, 1, 1, 1), std::out_of_range);
  EXPECT_THROW(s.AddStringField("X", -1, 1, 1, 1), std::out_of_range);
  EXPECT_THROW(s.AddStringField("X", 0, 1, 0, 1), std::invalid_argument);
  // The refused calls registered nothing.
  EXPECT_EQ(s.FieldCount(), 0);
  // A descriptor replaced at its index stays usable by its holders.
  TFieldInfo* first = s.AddStringField("First", 3, 1, 1, 2);
  first->SetAsString("ok");
  TFieldInfo* second = s.AddStringField("Second", 3, 1, 1, 2);
  EXPECT_EQ(s.FieldByIndex(3), second);
  EXPECT_EQ(first->RawValue(), "ok");
  EXPECT_EQ(s.TotalSize(), 4);
}

TEST(FileStructureTest, BareStructures) {
  TCVFileStructure* s = MakeBareStructure(86);
  EXPECT_EQ(s->Buffer(), std::string(86, '\0'));
  EXPECT_EQ(s->FieldCount(), 0);
  // Each call gives a new structure.
  EXPECT_NE(NewRegisteredStructure(), s);
}

}  // namespace
}  // namespace cv
