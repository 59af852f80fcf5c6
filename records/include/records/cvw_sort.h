// The sort utility: a filtered, ordered index of a record file.
//
// CvwSort reads every record of a source file once, in physical order,
// keeps the records that pass up to ten selection rows and, for each kept
// record, inserts into a new output file the record's physical position and
// a sort key built from up to ten fields of the record. The output's key 1
// is that sort key, so reading the output by key 1 visits the kept source
// records in key order; each is fetched from the source by its position
// (ReadByPosition). Records with equal keys follow each other in the order
// they were inserted.
//
// Output record (K = total key length):
//   bytes 1-4   auto-increment number (key 0)
//   bytes 5-8   physical position of the source record, least significant
//               byte first
//   bytes 9-    the key parts in order, each padded with blanks to its length
//   key 1: bytes 9 to K + 8, duplicates allowed, modifiable.
//
// Numbers are passed as decimal text. The source is opened as file number 1
// and the output as file number 2; both numbers must be free when CvwSort is
// called, and both are closed when it returns. Every failure is shown to the
// user in a box before CvwSort returns kSortFailed. The output file stays on
// disk; deleting it is the caller's business.
#ifndef RECORDS_CVW_SORT_H
#define RECORDS_CVW_SORT_H

#include <array>
#include <string>

namespace cv {

// Ten texts, one per selection row or key part.
using TSortTexts = std::array<std::string, 10>;

// Result codes.
enum SortResult : int {
  kSortWritten = 1,  // the output holds at least one record
  kSortFailed = 2,   // the sort failed; the user has been shown why
  kSortNothing = 3,  // the source holds no records, or none was kept
};

inline constexpr int kSortSourceFile = 1;
inline constexpr int kSortTargetFile = 2;

// Selection row i: `action` "I" keeps only records whose field lies within
// the bounds, "E" drops them, blank means no row; `select_type` "Y" compares
// the field's bytes as stored, "N" upper-cased (letters a-z only); the field
// is `select_length` characters from `select_position` (1-based). An "I"
// row compares with the bounds padded with blanks to the field's length, an
// "E" row with the bounds as given; bounds are never upper-cased. Rows are
// applied in order up to the first row that is blank or was found unusable
// (no "I" or "E" in its action, type or position blank or "0").
//
// Key part i: `key_type` "Y" or "P" the field as stored, "N" upper-cased,
// blank no part, anything else a part of blanks; `key_length` characters
// from `key_position`.
int CvwSort(const std::string& source_name, const std::string& target_name,
            const TSortTexts& action, const TSortTexts& select_type,
            const TSortTexts& select_position, const TSortTexts& select_length,
            const TSortTexts& low_value, const TSortTexts& high_value,
            const TSortTexts& key_type, const TSortTexts& key_position,
            const TSortTexts& key_length);

}  // namespace cv

#endif  // RECORDS_CVW_SORT_H
