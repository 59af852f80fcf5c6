/*
 * Implements the lookup tables over the record layer. Each table holds one record at a time in
 * record_, read through its numbered file handle, and turns key values into fixed-width key
 * strings by the layout of its definition and key number. Every move ends in Accept, which sets
 * eof_ when the read found nothing or landed outside the optional range, so Next and Prior refuse
 * to go on from an end. SetTableName must come before Open, and Open before any move. Fields are
 * read as text by the definition's offsets, sizes and types; two derived names join a client's
 * last and first names.
 */
#include "lookup_table.h"

#include <algorithm>
#include <cstdio>

#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {

namespace {

// Key parts (position, length) of the client file and the case file, by key
// number. Keys 5 and 6 of the case file are one stored field each made of
// two values (suffix, then client code).
struct KeyLayout {
  const char* definition;
  int key;
  // The parts are joined in the listed order to make the key string, so this order, not their
  // places in the record, decides how records sort.
  std::vector<std::pair<int, int>> parts;
};

const std::vector<KeyLayout>& KeyLayouts() {
  // Built once, on the first call.
  static const std::vector<KeyLayout> layouts = {
      {"YCLIENT", 1, {{5, 7}}},
      {"YCLIENT", 2, {{12, 6}}},
      {"YCLIENT", 3, {{48, 40}, {18, 30}}},
      {"YCASE", 1, {{5, 7}, {12, 7}}},
      {"YCASE", 2, {{123, 7}}},
      {"YCASE", 3, {{19, 20}}},
      {"YCASE", 4, {{5, 7}, {123, 7}}},
      {"YCASE", 5, {{412, 7}, {419, 7}}},
      {"YCASE", 6, {{426, 7}, {433, 7}}},
  };
  return layouts;
}

std::string RightTrimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  // Only leading blanks are cut at the front; an all-blank text gives "".
  return begin == std::string::npos ? std::string() : RightTrimmed(text.substr(begin));
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

const DefinitionField* FindField(const RecordDefinition& definition, const std::string& name) {
  for (const DefinitionField& f : definition.fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::string FieldTextOf(const RecordDefinition& definition, const std::string& record, const std::string& name) {
  const DefinitionField* f = FindField(definition, name);
  // An unknown name or a record too short to hold the field gives "" rather than raising.
  if (!f || static_cast<size_t>(f->offset) + f->size > record.size()) return "";
  const std::string bytes = record.substr(f->offset, f->size);
  switch (f->type) {
    case DefFieldType::kText:
      return RightTrimmed(bytes);
    case DefFieldType::kDecimal: {
      TCVFileStructure s;
      // A one-field structure laid over just this field's bytes does the unpacking.
      TFieldInfo* field = s.AddPacDecField(name, 0, kDisplayNumber, f->decimals, 1, f->size);
      s.SetBuffer(bytes);
      s.UnpackFields();
      const int64_t scaled = field->GetAsScaled();
      // Worked case: scaled -1234 with 2 decimals gives unit 100, magnitude 1234, whole part 12
      // and fraction "34", so "-12.34"; scaled 5 gives fraction "5", padded to "05", so "0.05".
      if (f->decimals == 0) return std::to_string(scaled);
      int64_t unit = 1;
      for (int i = 0; i < f->decimals; ++i) unit *= 10;
      const int64_t magnitude = scaled < 0 ? -scaled : scaled;
      std::string fraction = std::to_string(magnitude % unit);
      fraction.insert(0, static_cast<size_t>(f->decimals) - fraction.size(), '0');
      return (scaled < 0 ? "-" : "") + std::to_string(magnitude / unit) + "." + fraction;
    }
    case DefFieldType::kInteger:
    case DefFieldType::kAutoInc: {
      int64_t value = 0;
      // Bytes are read as little-endian, last byte first: the bytes 0x34 then 0x12 give 0x1234,
      // that is 4660.
      for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
      // A two-byte kInteger is signed, so the bytes 0xFF 0xFF give -1; kAutoInc and other sizes
      // stay unsigned.
      if (f->type == DefFieldType::kInteger && bytes.size() == 2) value = static_cast<int16_t>(value);
      return std::to_string(value);
    }
  }
  return "";
}

}  // namespace

LookupTable::LookupTable(std::string name, int file) : name_(std::move(name)), file_(file) {}

LookupTable::~LookupTable() {
  if (open_) Close();
}

void LookupTable::SetTableName(const std::string& table_name) {
  if (open_) throw Abort("The table " + name_ + " is open.");
  // The search for ";RES:" ignores case; its index holds in the original text because upper-casing
  // keeps the length, and +5 skips the marker itself.
  const size_t res = Upper(table_name).find(";RES:");
  if (res == std::string::npos) throw Abort("The table name " + table_name + " names no record definition.");
  std::string path = table_name.substr(0, res);
  std::replace(path.begin(), path.end(), '\\', '/');
  // definition_ is replaced even when the lookup fails, while table_name_ and path_ change only
  // after it succeeds; after a failed call Open raises.
  definition_ = LoadRecordDefinition(table_name.substr(res + 5));
  if (!definition_) throw Abort("The record definition " + table_name.substr(res + 5) + " is not known.");
  table_name_ = table_name;
  path_ = path;
}

void LookupTable::SetKeyNumber(int key) {
  key_ = key;
  if (open_) {
    cv::SetKeyNumber(file_, key);
    // No position is kept under the new key, so Next and Prior refuse until First, Last,
    // FindNearest or GotoPosition places the table.
    eof_ = true;
  }
}

void LookupTable::Open() {
  if (open_) return;
  if (!definition_) throw Abort("The table " + name_ + " has no table name.");
  OpenRecordFile(file_, path_);
  open_ = true;
  // The key goes to the handle before First, because First reads in that key's order.
  cv::SetKeyNumber(file_, key_);
  First();
}

void LookupTable::Close() {
  if (!open_) return;
  CloseRecordFile(file_);
  // The second handles, if opened by RecordCount or a client-name lookup, close along with the
  // table.
  for (int helper : {CountingFile(), ClientLookupFile()})
    if (IsFileOpen(helper)) CloseRecordFile(helper);
  open_ = false;
  range_.reset();  // a table opens again without a range
  eof_ = true;
}

std::vector<LookupTable::Part> LookupTable::KeyParts(int key) const {
  std::vector<Part> parts;
  for (const KeyLayout& layout : KeyLayouts()) {
    // A definition and key with no layout give no parts, and then every key string is "".
    if (definition_ && layout.definition == definition_->name && layout.key == key) {
      for (const auto& [position, length] : layout.parts) parts.push_back({position, length});
    }
  }
  return parts;
}

std::string LookupTable::KeyValue(const std::vector<std::string>& values) const {
  std::string key;
  const std::vector<Part> parts = KeyParts(key_);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    // Each value is padded with blanks or cut to its part's length: for case key 1, {"DAVI001",
    // ""} gives "DAVI001" followed by seven blanks.
    v.resize(static_cast<size_t>(parts[i].length), ' ');
    key += v;
  }
  return key;
}

std::string LookupTable::RecordKey(const std::string& record) const {
  std::string key;
  for (const Part& p : KeyParts(key_)) {
    // Positions are 1-based; a part starting beyond the record's end reads as blanks.
    std::string v = static_cast<size_t>(p.position) <= record.size() ? record.substr(static_cast<size_t>(p.position - 1), static_cast<size_t>(p.length)) : "";
    v.resize(static_cast<size_t>(p.length), ' ');
    key += v;
  }
  return key;
}

bool LookupTable::InRange(const std::string& record) const {
  if (!range_) return true;
  const std::string key = RecordKey(record);
  // Both ends of the range are inclusive, compared as plain byte strings.
  return key >= range_->first && key <= range_->second;
}

bool LookupTable::Accept(bool found) {
  // A record that was read but falls outside the range counts as the end, just as a failed read
  // does.
  eof_ = !found || !InRange(record_);
  return !eof_;
}

bool LookupTable::First() {
  if (!open_) return false;
  bool at_end = false;
  record_.assign(static_cast<size_t>(GetRecordLength(file_)), '\0');
  if (range_) return Accept(ReadByKey(file_, range_->first, record_, at_end, kSearchGreaterOrEqual));
  ReadFirst(file_, record_, at_end);
  return Accept(!at_end);
}

bool LookupTable::Last() {
  if (!open_) return false;
  bool at_end = false;
  record_.assign(static_cast<size_t>(GetRecordLength(file_)), '\0');
  if (range_) return Accept(ReadByKey(file_, range_->second, record_, at_end, kSearchLessOrEqual));
  // A key of the highest byte value, as long as the key in force (at least one byte), lies at or
  // above every stored key, so the at-or-below search lands on the last record.
  std::string high(static_cast<size_t>(std::max(1, static_cast<int>(KeyValue({}).size()))), '\xff');
  return Accept(ReadByKey(file_, high, record_, at_end, kSearchLessOrEqual));
}

bool LookupTable::Next() {
  if (!open_ || eof_) return false;
  bool at_end = false;
  ReadNext(file_, record_, at_end);
  return Accept(!at_end);
}

bool LookupTable::Prior() {
  if (!open_ || eof_) return false;
  bool at_end = false;
  const std::string key = RecordKey(record_);
  // The record before this one by the key in force.
  const bool found = ReadByKey(file_, key, record_, at_end, kSearchLess);
  return Accept(found);
}

bool LookupTable::FindNearest(const std::vector<std::string>& values) {
  if (!open_) return false;
  std::string key = KeyValue(values);
  // A key below the range start is raised to the start; a key above the range end finds a record
  // outside it, which Accept turns into false.
  if (range_ && key < range_->first) key = range_->first;
  bool at_end = false;
  record_.assign(static_cast<size_t>(GetRecordLength(file_)), '\0');
  return Accept(ReadByKey(file_, key, record_, at_end, kSearchGreaterOrEqual));
}

void LookupTable::SetRange(const std::vector<std::string>& start, const std::vector<std::string>& end) {
  range_ = std::make_pair(KeyValue(start), KeyValue(end));
  // The new range takes effect at once: the table moves to its first record.
  First();
}

void LookupTable::CancelRange() { range_.reset(); }

void LookupTable::Refresh() {
  if (!open_) return;
  if (!eof_) {
    TDynCharArr buffer = record_;
    try {
      const int32_t position = GetPosition(file_, buffer);
      ReadByPosition(file_, record_, position);
      // The reread record must still lie in the range; if it does not, or the position read raised
      // cv::Abort, the table falls back to First.
      if (Accept(true)) return;
    } catch (const Abort&) {
      // Gone: the first of the range stands in.
    }
  }
  First();
}

void LookupTable::GotoCurrent(const LookupTable& other) {
  // Nothing moves when other stands on no record. The position comes from other's handle and is
  // read through this one, so both tables must be over the same file.
  if (!open_ || other.eof_) return;
  TDynCharArr buffer = other.record_;
  const int32_t position = GetPosition(other.file_, buffer);
  record_.assign(static_cast<size_t>(GetRecordLength(file_)), '\0');
  ReadByPosition(file_, record_, position);
  Accept(true);
}

int32_t LookupTable::Position() const {
  // -1 marks a closed table or one at an end.
  if (!open_ || eof_) return -1;
  TDynCharArr buffer = record_;
  return GetPosition(file_, buffer);
}

bool LookupTable::GotoPosition(int32_t position) {
  if (!open_ || position < 0) return false;
  record_.assign(static_cast<size_t>(GetRecordLength(file_)), '\0');
  try {
    ReadByPosition(file_, record_, position);
  } catch (const Abort&) {
    // A position that cannot be read leaves the table at an end rather than raising.
    eof_ = true;
    return false;
  }
  return Accept(true);
}

int64_t LookupTable::RecordCount() const {
  if (!open_) return 0;
  if (!range_) return GetRecordCount(file_);
  // Counted by walking the range through a second handle of the file, so
  // the table stays where it stands.
  const int counter = CountingFile();
  // A counting handle opened here stays open until Close.
  const bool opened = !IsFileOpen(counter);
  if (opened) OpenRecordFile(counter, path_);
  cv::SetKeyNumber(counter, key_);
  TDynCharArr record(static_cast<size_t>(GetRecordLength(counter)), '\0');
  bool at_end = false;
  int64_t count = 0;
  bool found = ReadByKey(counter, range_->first, record, at_end, kSearchGreaterOrEqual);
  // The walk stops at the file's end or at the first record past the range end.
  while (found && !at_end && InRange(record)) {
    ++count;
    ReadNext(counter, record, at_end);
  }
  return count;
}

std::string LookupTable::LastCommaFirst(const std::string& last, const std::string& first) {
  const std::string l = Trimmed(last), f = Trimmed(first);
  // The comma appears only when both names are present; otherwise whichever is present, or "".
  if (!l.empty() && !f.empty()) return l + ", " + f;
  return l.empty() ? f : l;
}

std::string LookupTable::ClientNameOf(const std::string& client_code) const {
  if (!clients_ || !clients_->definition_) return "";
  const int lookup = ClientLookupFile();
  if (!IsFileOpen(lookup)) OpenRecordFile(lookup, clients_->path_);
  cv::SetKeyNumber(lookup, 1);
  TDynCharArr record(static_cast<size_t>(GetRecordLength(lookup)), '\0');
  bool at_end = false;
  std::string key = client_code;
  // The code is padded to the seven characters of client key 1 for an exact match; no match gives
  // "".
  key.resize(7, ' ');
  if (!ReadByKey(lookup, key, record, at_end, kSearchEqual)) return "";
  return LastCommaFirst(FieldTextOf(*clients_->definition_, record, "Client Last Name"),
                        FieldTextOf(*clients_->definition_, record, "Client First Name"));
}

std::string LookupTable::FieldText(const std::string& field) const {
  if (!open_ || eof_ || !definition_) return "";
  // The derived names are checked before the definition's own fields.
  if (field == "LastCommaFirst")
    return LastCommaFirst(FieldTextOf(*definition_, record_, "Client Last Name"),
                          FieldTextOf(*definition_, record_, "Client First Name"));
  if (field == "ClientName") return ClientNameOf(FieldTextOf(*definition_, record_, "Client Code"));
  return FieldTextOf(*definition_, record_, field);
}

}  // namespace cv
