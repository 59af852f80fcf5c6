// Workstation names of the billing generator.
//
// The record file "WSName.CK" in the program folder maps two-character
// workstation numbers to names: records of 56 bytes, positions 5-6 the
// number and 7-56 the name (blank-padded).
#ifndef RECORDS_WORKSTATION_NAMES_H
#define RECORDS_WORKSTATION_NAMES_H

#include <string>

namespace cv {

// File number the lookup opens the names file under.
inline constexpr int kWorkstationNamesFile = 219;

// Name of workstation `number` from the names file in the program folder.
// Every lookup reads the file afresh and closes it again. No record for the
// number gives "No name associated with this workstation ID"; any failure
// (no file, a read error) gives `number` itself, silently.
std::string WorkstationName(const std::string& number);
// The same with the names file in `program_folder` (a folder without a
// trailing separator).
std::string WorkstationName(const std::string& number,
                            const std::string& program_folder);

}  // namespace cv

#endif  // RECORDS_WORKSTATION_NAMES_H
