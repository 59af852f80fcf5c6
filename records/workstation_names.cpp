// Workstation numbers to names through the names file.
#include "records/workstation_names.h"

#include "platform/files.h"
#include "records/abort.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {
namespace {

constexpr std::size_t kNameRecordLength = 56;

// Text with leading and trailing blanks (and zero bytes) removed.
std::string TrimBlanks(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string WorkstationName(const std::string& number) {
  return WorkstationName(number, platform::ProgramDirectory());
}

std::string WorkstationName(const std::string& number,
                            const std::string& program_folder) {
  std::string result = number;
  bool opened_here = false;
  try {
    OpenRecordFile(kWorkstationNamesFile, program_folder + "\\WSName.CK",
                   kOpenNormal);
    opened_here = IsFileOpen(kWorkstationNamesFile);
    TDynCharArr buffer(kNameRecordLength, ' ');
    bool at_end = false;
    ReadFirst(kWorkstationNamesFile, buffer, at_end);
    result = "No name associated with this workstation ID";
    while (!at_end) {
      if (buffer.size() >= 6 && buffer.compare(4, 2, number) == 0) {
        result = TrimBlanks(buffer.substr(6, kNameRecordLength - 6));
        break;
      }
      ReadNext(kWorkstationNamesFile, buffer, at_end);
    }
  } catch (const Abort&) {
    result = number;
  }
  // Only a file this lookup opened is closed: the number may belong to
  // someone else when the open found it in use.
  if (opened_here) {
    try {
      CloseRecordFile(kWorkstationNamesFile);
    } catch (const Abort&) {
    }
  }
  return result;
}

}  // namespace cv
