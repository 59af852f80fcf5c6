/*
 * TCVFileStructure keeps field descriptors in slots by index next to one record buffer, and each
 * field covers a 1-based offset and width in that buffer. PackFields copies each field's raw value
 * into the buffer, and UnpackFields copies the buffer's bytes back into each field. Reads go
 * through FileAccess() with the structure's file number and unpack afterwards when auto-unpack is
 * on. Descriptors replaced at their index and every structure made by NewRegisteredStructure are
 * kept until the program ends.
 */
#include "records/file_structure.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "records/record_access.h"

namespace cv {

namespace {

// Indices run from 0 to kMaxFields-1. The offset is 1-based, and a size of 0 is accepted.
void CheckField(int index, int offset, int size) {
  if (index < 0 || index >= kMaxFields) {
    throw std::out_of_range("field index " + std::to_string(index));
  }
  if (size < 0 || offset < 1) {
    throw std::invalid_argument("field offset or size");
  }
}

// Descriptors replaced at their index: kept, since program-wide references
// may still point to them.
std::vector<std::unique_ptr<TFieldInfo>>& RetiredFields() {
  // The heap vector is never destroyed, so retired descriptors outlive static destruction.
  static auto* retired = new std::vector<std::unique_ptr<TFieldInfo>>();
  return *retired;
}

}  // namespace

TCVFileStructure::TCVFileStructure() = default;
TCVFileStructure::~TCVFileStructure() = default;

// The size is read before the descriptor is moved.
void TCVFileStructure::Register(int index, std::unique_ptr<TFieldInfo> field) {
  const int32_t size = field->Size();
  last_index_ = index;
  // The count is the highest index plus one, not the number of fields: 16 fields with slots 14 and
  // 15 empty give 18.
  field_count_ = std::max(field_count_, index + 1);
  if (fields_[index]) RetiredFields().push_back(std::move(fields_[index]));
  fields_[index] = std::move(field);
  // Every registration adds its size, replaced ones included, so two size-2 fields at the same
  // index give 4.
  total_size_ += size;
}

TStringFieldInfo* TCVFileStructure::AddStringField(const std::string& name,
                                                   int index,
                                                   uint8_t display_kind,
                                                   int offset, int size) {
  // The check comes before anything is built, so a refused call leaves the structure as it was.
  CheckField(index, offset, size);
  auto field = std::make_unique<TStringFieldInfo>();
  field->SetName(name);
  field->SetOffset(offset);
  field->SetSize(size);
  field->SetDisplayKind(display_kind);
  TStringFieldInfo* result = field.get();
  Register(index, std::move(field));
  return result;
}

TPacDecFieldInfo* TCVFileStructure::AddPacDecField(const std::string& name,
                                                   int index,
                                                   uint8_t display_kind,
                                                   int decimals, int offset,
                                                   int size) {
  CheckField(index, offset, size);
  auto field = std::make_unique<TPacDecFieldInfo>();
  field->SetName(name);
  field->SetOffset(offset);
  // Decimals are set before the size, because the display mask depends on both.
  field->SetDecimals(decimals);
  field->SetSize(size);
  field->SetDisplayKind(display_kind);
  TPacDecFieldInfo* result = field.get();
  Register(index, std::move(field));
  return result;
}

TDateFieldInfo* TCVFileStructure::AddDateField(const std::string& name,
                                               int index, uint8_t display_kind,
                                               int offset, int size) {
  CheckField(index, offset, size);
  auto field = std::make_unique<TDateFieldInfo>();
  field->SetName(name);
  field->SetOffset(offset);
  field->SetSize(size);
  field->SetDisplayKind(display_kind);
  // Takes the order and year width from the locale as it is now.
  field->FixDisplayFormat();
  TDateFieldInfo* result = field.get();
  Register(index, std::move(field));
  return result;
}

TFieldInfo* TCVFileStructure::FieldByIndex(int index) const {
  if (index < 0 || index >= kMaxFields) return nullptr;
  return fields_[index].get();
}

void TCVFileStructure::SetBuffer(const TDynCharArr& buffer) {
  // Copies the buffer, and skips the copy when given its own buffer.
  if (&buffer != &buffer_) buffer_ = buffer;
}

void TCVFileStructure::AllocateBuffer() {
  // The total counts replaced and overlapping fields, so the buffer can be longer than the record
  // layout. Resizing keeps the existing bytes.
  buffer_.resize(static_cast<size_t>(total_size_), '\0');
}

void TCVFileStructure::SetBufferLength(size_t length) {
  buffer_.resize(length, '\0');
}

void TCVFileStructure::PackFields() {
  for (int i = 0; i < field_count_; ++i) {
    TFieldInfo* f = fields_[i].get();
    if (!f) continue;
    // Converts the 1-based offset to a buffer position.
    const size_t at = static_cast<size_t>(f->Offset() - 1);
    const size_t size = static_cast<size_t>(f->Size());
    // Grows the buffer with zero bytes to cover the field.
    if (buffer_.size() < at + size) buffer_.resize(at + size, '\0');
    const std::string& raw = f->RawValue();
    for (size_t k = 0; k < size; ++k) {
      // A short raw value is padded with blanks and a long one is cut off: "AB" in width 4 gives
      // "AB  ". Fields are written in index order, so where fields overlap the highest index is
      // written last.
      buffer_[at + k] = k < raw.size() ? raw[k] : ' ';
    }
  }
}

void TCVFileStructure::UnpackFields() {
  for (int i = 0; i < field_count_; ++i) {
    TFieldInfo* f = fields_[i].get();
    if (!f) continue;
    const size_t at = static_cast<size_t>(f->Offset() - 1);
    const size_t size = static_cast<size_t>(f->Size());
    // Bytes past the buffer's end read as blanks.
    std::string bytes(size, ' ');
    for (size_t k = 0; k < size && at + k < buffer_.size(); ++k) {
      bytes[k] = buffer_[at + k];
    }
    f->SetRawValue(bytes);
  }
}

void TCVFileStructure::ReadFirst() {
  // Unpacks even when the read hit the end, and in that case it unpacks the buffer as it was left.
  FileAccess().ReadFirst(file_number_, buffer_, at_end_);
  if (auto_unpack_) UnpackFields();
}

void TCVFileStructure::ReadNext() {
  FileAccess().ReadNext(file_number_, buffer_, at_end_);
  if (auto_unpack_) UnpackFields();
}

bool TCVFileStructure::ReadKey(const std::string& key, int kind) {
  bool found =
      FileAccess().ReadByKey(file_number_, key, buffer_, at_end_, kind);
  // A failed key read leaves every field as it was.
  if (found && auto_unpack_) UnpackFields();
  return found;
}

int32_t TCVFileStructure::SetBookmark() {
  return FileAccess().SetBookmark(file_number_, buffer_);
}

void TCVFileStructure::GotoBookmark() {
  // Moves the buffer without unpacking, so the fields can differ from the buffer afterwards.
  FileAccess().GotoBookmark(file_number_, buffer_);
}

// Each call adds a new structure. Pointers stay valid for the rest of the program.
TCVFileStructure* NewRegisteredStructure() {
  // Never destroyed: structures stay valid for holders that outlive static
  // destruction (the open-file table, program-wide references).
  static auto* registry = new std::vector<std::unique_ptr<TCVFileStructure>>();
  registry->push_back(std::make_unique<TCVFileStructure>());
  return registry->back().get();
}

TCVFileStructure* MakeBareStructure(size_t length) {
  TCVFileStructure* s = NewRegisteredStructure();
  // Gives a buffer of `length` zero bytes and no fields.
  s->SetBufferLength(length);
  return s;
}

}  // namespace cv
