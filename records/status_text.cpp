/*
 * Turns a record manager status code into a sentence for messages. The codes and sentences sit in
 * a constant table sorted by code, and StatusText finds a code by binary search. It gives an empty
 * string for 0, and a generic sentence naming the number for any code the table lacks.
 */
#include "records/record_files.h"

#include <algorithm>
#include <iterator>

namespace cv {

namespace {

// One table row: a status code and the sentence shown for it; text points at a string literal, so
// rows need no storage of their own and the table can be constexpr.
struct StatusEntry {
  // Rows must be strictly ascending in this field, since lower_bound assumes sorted input; a row
  // out of order can make lookups of its neighbours miss and fall through to the generic sentence.
  int status;
  // Returned by value as a std::string, so callers never hold a pointer into the table.
  const char* text;
};

// Kept in status order (looked up by binary search).
constexpr StatusEntry kStatusTexts[] = {
    {1, "The operation code is not valid"},
    {2, "The application encountered an I/O error"},
    {3, "The file is not open"},
    {4, "The application cannot find the key value"},
    {5, "The record has a key field containing a duplicate key value"},
    {6, "The key number parameter is invalid"},
    {7, "The key number has changed"},
    {8, "The current positioning is invalid"},
    {9, "The operation encountered the end-of-file"},
    {10, "The key field is not modifiable"},
    {11, "The specified file name is invalid"},
    {12, "The record manager cannot find the specified file"},
    {13, "The record manager cannot find the extension file"},
    {14, "The record manager cannot open the pre-image file"},
    {15, "The application encountered an I/O error on the pre-image file"},
    {16, "The record manager cannot expand the file"},
    {17, "The record manager cannot close the file"},
    {18, "The disk is full"},
    {19, "The application encountered an unrecoverable error"},
    {20, "The record manager is inactive"},
    {21, "The key buffer parameter is too short"},
    {22, "The data buffer parameter is too short"},
    {23, "The position block parameter is not 128 bytes long"},
    {24, "The page size or data buffer size is invalid"},
    {25, "The application cannot create the specified file"},
    {26, "The number of keys specified is invalid"},
    {27, "The key position is invalid"},
    {28, "The record length is invalid"},
    {29, "The key length is invalid"},
    {30, "The file specified is not a record manager file"},
    {31, "The file is already extended"},
    {32, "The file cannot be extended"},
    {34, "The specified extension name is invalid"},
    {35, "The application encountered a directory error"},
    {36, "The application encountered a transaction error"},
    {37, "Another transaction is active"},
    {38, "The record manager encountered an error writing to the transaction control file"},
    {39, "The end or abort transaction operation found no active transaction"},
    {40, "The file access request exceeds the maximum number of files allowed"},
    {41, "The record manager does not allow the attempted operation"},
    {42, "A file previously opened in accelerated mode was not closed"},
    {43, "The specified record address is invalid"},
    {44, "The specified key path is invalid"},
    {45, "The specified key flags are invalid"},
    {46, "Access to the requested file is denied"},
    {47, "The number of files opened exceeds the maximum allowed"},
    {48, "The alternate collating sequence definition is invalid"},
    {49, "The extended key type is invalid"},
    {50, "The file owner is already set"},
    {51, "The owner name is invalid"},
    {52, "An error occurred while writing the cache"},
    {53, "The language interface version is invalid"},
    {54, "The variable-length portion of the record is corrupt"},
    {55, "The application specified an invalid attribute for an autoincrement key"},
    {56, "An index is incomplete"},
    {57, "An expanded memory error occurred"},
    {58, "The compression buffer length is too short"},
    {59, "The specified file already exists"},
    {60, "The specified reject count has been reached"},
    {61, "The work space is too small"},
    {62, "The descriptor is incorrect"},
    {63, "The data buffer parameter specified on an insert extended operation is invalid"},
    {64, "The filter limit has been reached"},
    {65, "The field offset is incorrect"},
    {66, "The maximum number of open databases has been exceeded"},
    {67, "The record manager cannot open the data dictionary files"},
    {68, "The record manager cannot perform the referential integrity action"},
    {69, "The referential integrity definition is invalid"},
    {71, "The definition of the referential integrity constraint is invalid"},
    {72, "The record manager cannot open the referenced file"},
    {73, "The referential integrity definition is out of date"},
    {74, "The record manager rolled back the transaction automatically"},
    {76, "A referential integrity conflict exists"},
    {77, "The application encountered a wait error"},
    {78, "The record manager detected a deadlock"},
    {79, "A programming error occurred"},
    {80, "The record manager encountered a record-level conflict"},
    {81, "The application encountered a lock error"},
    {82, "The record manager lost positioning"},
    {83, "The record manager attempted to update or delete a record that was read outside the transaction"},
    {84, "The record or page is locked"},
    {85, "The file is locked"},
    {86, "The file table is full"},
    {87, "The handle table is full"},
    {88, "The application encountered an incompatible mode error"},
    {90, "The redirected device table is full"},
    {91, "The application encountered a server error"},
    {92, "The transaction table is full"},
    {93, "The record lock types are incompatible"},
    {94, "The application encountered a permission error"},
    {95, "The session is no longer valid"},
    {96, "A communications environment error occurred"},
    {97, "The data message is too small"},
    {98, "The record manager encountered an internal transaction error"},
    {99, "The requester cannot access the record manager"},
    {100, "No cache buffers are available"},
    {101, "Insufficient operating system memory is available"},
    {102, "Insufficient stack space is available"},
    {103, "The chunk offset is too big"},
    {104, "The record manager does not recognize the locale"},
    {105, "The file cannot be created with variable-tail allocation tables"},
    {106, "The record manager cannot get the next chunk"},
    {107, "The record manager is not running"},
    {109, "The record manager does not support the requested storage option"},
    {110, "The record manager cannot read the store that holds the file"},
    {1016, "The record manager is already initialised for this program"},
};

}  // namespace

// Example: status 5 lands on its own row; status 33, between 32 and 34, makes lower_bound stop at
// 34, the codes differ, and the caller gets "The record manager returned status 33, which has no
// description".
std::string StatusText(int status) {
  // Status 0 is answered with an empty string before any search, never with the generic sentence.
  if (status == 0) return std::string();
  // end is taken once and shared by the search and the check below.
  const auto* end = std::end(kStatusTexts);
  // lower_bound returns the first row whose code is not less than status; the comparator takes the
  // row first and the searched code second, the order lower_bound passes them in.
  const auto* it = std::lower_bound(
      std::begin(kStatusTexts), end, status,
      [](const StatusEntry& e, int s) { return e.status < s; });
  // Both checks are needed: it equals end for a code above the last row, such as 2000, and points
  // at a larger code for a gap or for a negative code, where it is the first row.
  if (it != end && it->status == status) return it->text;
  // Every status absent from the table, negative ones included, gets this sentence with its
  // number, so no nonzero code yields an empty string.
  return "The record manager returned status " + std::to_string(status) +
         ", which has no description";
}

}  // namespace cv
