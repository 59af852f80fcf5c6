// Narrative codes and the matter lines printed under each billing.
//
// A narrative code is written in a text as "+" followed by three
// characters; the code tables file YTable.cf (file 6) holds the text of
// each code in records whose fifth byte is "N" (code: bytes 7-9, text:
// bytes 12-131). The billing report prints a matter's description with
// its codes expanded.
//
// Not thread-safe: the run uses it from its one thread.
#ifndef BILLING_NARRATIVES_H
#define BILLING_NARRATIVES_H

#include <string>
#include <string_view>
#include <vector>

namespace cv {

inline constexpr int kCodeTablesFileNumber = 6;

class NarrativeList {
 public:
  // Rebuilds the list from YTable.cf, replacing the previous one. The file
  // is opened when it is not open (failures handed back, not ending the
  // program) and closed again afterwards. When it cannot be opened an error
  // box shows "As the result of a database error, narrative codes in the
  // audit trail (if any) will not be expanded. Otherwise, the Billing
  // Generator will run as expected." and no list exists afterwards. A
  // failure while reading the code records raises cv::Abort "A database
  // error was encountered while attempting to\rcreate a narrative code
  // list. " + its text.
  void Build();

  // Whether a list exists (built, possibly empty).
  bool Exists() const { return exists_; }

  // `text` with its codes expanded: a code's text in place of "+" and the
  // code, a capital first letter at the start of a sentence, spaces around
  // it as the surrounding text needs; a code not in the list stays as
  // written. Positions past the end of `text` count as its end.
  std::string Expand(std::string_view text) const;

  // Sorted entries: the 3-character code followed by its text.
  const std::vector<std::string>& entries() const { return entries_; }
  // Tests set the list without a code tables file.
  void TEST_SetEntries(std::vector<std::string> entries);

 private:
  std::vector<std::string> entries_;
  bool exists_ = false;
};

// The two lines printed under a billing of matter `MatterCode` (client code
// 7 + case suffix 7): 17 blanks + the client's first and last name from
// YClient.cf (file 1, opened when not open), and 17 blanks + the case's
// first description line from YCase.cf (file 2, read by key 1 with its key
// number put back afterwards) with its codes expanded when `narratives`
// exists, cut to 110 characters. "Not Found" stands for a client or case
// that is not in its file.
std::vector<std::string> MatterLines(const std::string& MatterCode,
                                     const NarrativeList& narratives);

}  // namespace cv

#endif  // BILLING_NARRATIVES_H
