// The budget program's lookup tables: small read-only tables over the
// suite's client file and case file, opened by a name made of the file's
// path and the record definition its fields are read by
// (DataDir + "\yclient.cf;RES:YCLIENT"), with a key chosen by number,
// positioning at or after key values, ranges of key values, and fields read
// as text by the definition's names.
//
// Reads take no locks (they are made outside any transaction) and hold one
// record at a time: a table never reads a whole file into memory.
//
// Not thread-safe: the program uses its tables from its one thread.
#ifndef PHASES_LOOKUP_TABLE_H
#define PHASES_LOOKUP_TABLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record_definitions.h"

namespace cv {

class LookupTable {
 public:
  // `name` is the table's own name ("Client1_"); `file` the record-layer
  // file number it opens its file under (one per table, below 100; the
  // table also uses `file` + 100 and `file` + 150 for second handles).
  LookupTable(std::string name, int file);
  ~LookupTable();
  LookupTable(const LookupTable&) = delete;
  LookupTable& operator=(const LookupTable&) = delete;

  const std::string& name() const { return name_; }

  // The file and definition: a path, ";RES:" and a definition name. Set
  // while the table is closed. Raises cv::Abort for a definition the
  // program does not have.
  void SetTableName(const std::string& table_name);
  const std::string& TableName() const { return table_name_; }

  // The key in force. Changing it on an open table keeps no position.
  void SetKeyNumber(int key);
  int KeyNumber() const { return key_; }

  // Opens the file (failures raised as cv::Abort) and stands on the first
  // record of the range.
  void Open();
  // Closing also removes a range.
  void Close();
  bool IsOpen() const { return open_; }

  // Moves; false (and Eof) when there is no such record in the range.
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // The first record whose key is at or after `values` (one value per part
  // of the key, each padded with blanks or cut to its part's length); false
  // when none is left in the range.
  bool FindNearest(const std::vector<std::string>& values);
  // Narrows the table to the keys from `start` to `end` (values as for
  // FindNearest) and stands on the first; CancelRange removes it.
  void SetRange(const std::vector<std::string>& start, const std::vector<std::string>& end);
  void CancelRange();
  bool HasRange() const { return range_.has_value(); }
  // Reads the record it stands on again (or the first of the range when
  // another program removed it).
  void Refresh();
  // Stands on the record `other` (a table of the same file) stands on.
  void GotoCurrent(const LookupTable& other);

  // The record it stands on as a position in its file (-1 when it stands
  // on none), and back to such a record (false when it is gone or outside
  // the range).
  int32_t Position() const;
  bool GotoPosition(int32_t position);

  bool Eof() const { return eof_; }
  // The records of the range (of the file without one).
  int64_t RecordCount() const;

  // A field by the definition's name, as text: texts without trailing
  // blanks, numbers in decimal. The derived fields: "LastCommaFirst" of a
  // client table ("Last, First", or whichever is present) and "ClientName"
  // of a case table (the "LastCommaFirst" of the case's client, looked up
  // in `clients` set by SetClientLookup). Unknown names give "".
  std::string FieldText(const std::string& field) const;
  // The client table whose file "ClientName" is looked up in (borrowed).
  void SetClientLookup(const LookupTable* clients) { clients_ = clients; }

  // "Last, First" from the two names, each trimmed.
  static std::string LastCommaFirst(const std::string& last, const std::string& first);

 private:
  struct Part {
    int position;  // 1-based
    int length;
  };
  std::vector<Part> KeyParts(int key) const;
  std::string KeyValue(const std::vector<std::string>& values) const;
  std::string RecordKey(const std::string& record) const;
  bool InRange(const std::string& record) const;
  bool Accept(bool found);
  std::string ClientNameOf(const std::string& client_code) const;
  // Second handles: one counts a range without moving the table, one looks
  // up a case's client.
  int CountingFile() const { return file_ + 100; }
  int ClientLookupFile() const { return file_ + 150; }

  std::string name_;
  int file_;
  std::string table_name_;
  std::string path_;
  std::optional<RecordDefinition> definition_;
  int key_ = 0;
  bool open_ = false;
  bool eof_ = true;
  std::string record_;
  std::optional<std::pair<std::string, std::string>> range_;  // key values
  const LookupTable* clients_ = nullptr;
};

}  // namespace cv

#endif  // PHASES_LOOKUP_TABLE_H
