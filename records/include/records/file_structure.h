// Record structures: one open record file's current record.
//
// A TCVFileStructure owns the record buffer that the engine reads into and
// writes from, and up to 256 field descriptors (indexes 0-255, empty slots
// allowed) that give the record's fields by name, 1-based offset and width.
// It owns its descriptors. Structures made for open files live in the
// structure registry (NewRegisteredStructure) until the program ends, so a
// structure, its buffer and its descriptors stay valid for every holder.
//
// Not thread-safe: the programs use structures from their one thread.
#ifndef RECORDS_FILE_STRUCTURE_H
#define RECORDS_FILE_STRUCTURE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "records/field_info.h"

namespace cv {

// A record buffer: a growable byte array.
using TDynCharArr = std::string;

inline constexpr int kMaxFields = 256;

class TCVFileStructure {
 public:
  TCVFileStructure();
  ~TCVFileStructure();
  TCVFileStructure(const TCVFileStructure&) = delete;
  TCVFileStructure& operator=(const TCVFileStructure&) = delete;

  // Field registration. Each makes the descriptor, registers it at `index`
  // (0-255; a descriptor already there is replaced) and returns it.
  // Throws std::out_of_range for an index outside 0-255 and
  // std::invalid_argument for a size below 0 or an offset below 1.
  TStringFieldInfo* AddStringField(const std::string& name, int index,
                                   uint8_t display_kind, int offset, int size);
  TPacDecFieldInfo* AddPacDecField(const std::string& name, int index,
                                   uint8_t display_kind, int decimals,
                                   int offset, int size);
  TDateFieldInfo* AddDateField(const std::string& name, int index,
                               uint8_t display_kind, int offset, int size);

  // The descriptor at `index`, or null (also for indexes outside 0-255).
  TFieldInfo* FieldByIndex(int index) const;

  // The record buffer itself (no copy); writing into it changes the record.
  TDynCharArr& Buffer() { return buffer_; }
  const TDynCharArr& Buffer() const { return buffer_; }
  // Replaces the buffer's content by `buffer` (nothing when it is the
  // structure's own buffer).
  void SetBuffer(const TDynCharArr& buffer);
  // Buffer length := total size of the registered fields.
  void AllocateBuffer();
  // Buffer length := `length` (new bytes are zero).
  void SetBufferLength(size_t length);

  // Writes every registered descriptor's raw value into the buffer at the
  // field's own offset, in index order (back to back for contiguous
  // layouts). A raw value shorter than the field is padded with blanks,
  // a longer one cut; the buffer grows when a field ends beyond it.
  void PackFields();
  // Sets every registered descriptor's raw value to its bytes of the buffer
  // (exactly Size() bytes; bytes beyond the buffer's end read as blanks).
  void UnpackFields();

  // Reads through the installed RecordFileAccess with this structure's file
  // number and buffer, without a lock. With AutoUnpack() set, ReadFirst and
  // ReadNext unpack after every read (also at end of file), ReadKey only
  // when it found a record.
  void ReadFirst();
  void ReadNext();
  bool ReadKey(const std::string& key, int kind);
  int32_t SetBookmark();
  void GotoBookmark();

  bool AtEnd() const { return at_end_; }
  bool AutoUnpack() const { return auto_unpack_; }
  void SetAutoUnpack(bool on) { auto_unpack_ = on; }
  bool ShowInControls() const { return show_in_controls_; }
  void SetShowInControls(bool on) { show_in_controls_ = on; }
  uint8_t FileNumber() const { return file_number_; }
  void SetFileNumber(uint8_t file) { file_number_ = file; }

  int32_t FieldCount() const { return field_count_; }  // highest index + 1
  int32_t TotalSize() const { return total_size_; }
  int32_t LastIndex() const { return last_index_; }

 private:
  void Register(int index, std::unique_ptr<TFieldInfo> field);

  TDynCharArr buffer_;
  int32_t field_count_ = 0;
  int32_t total_size_ = 0;
  int32_t last_index_ = -1;
  std::array<std::unique_ptr<TFieldInfo>, kMaxFields> fields_;
  uint8_t file_number_ = 0;
  bool at_end_ = false;
  bool auto_unpack_ = false;
  bool show_in_controls_ = false;
};

// Makes a structure that lives until the program ends and returns it.
TCVFileStructure* NewRegisteredStructure();
// Makes a registered structure with no fields and a buffer of `length`
// zero bytes.
TCVFileStructure* MakeBareStructure(size_t length);

}  // namespace cv

#endif  // RECORDS_FILE_STRUCTURE_H
