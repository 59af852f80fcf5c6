// The general-ledger interface files of the billing generator.
//
// Billings and applications are handed to the suite's general-ledger side
// through an interface file per workstation, "Glac" + the workstation id in
// the data directory, made from the template "Glac.clo" in the program's
// folder the first time a workstation runs and kept afterwards. Which kinds
// of transaction go to it is set by the 40 switches of the control record
// "    B" of "Gl.ck", shared by the installation.
//
// Failures are raised as cv::Abort with the message start-up shows.
// Not thread-safe: the run uses the ledger files from its one thread.
#ifndef BILLING_LEDGER_FILES_H
#define BILLING_LEDGER_FILES_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "billing/money.h"
#include "records/file_codes.h"

namespace cv {

// The interface file stays open as this file number for the whole run; the
// control file is open under its number only while it is read.
inline constexpr int kGlAccountFile = kProgramFile98;
inline constexpr int kGlControlFile = 97;

inline constexpr char kGlTemplateName[] = "Glac.clo";
inline constexpr char kGlControlName[] = "Gl.ck";
// Key 1 of the control record, and the record's length.
inline constexpr char kGlControlKey[] = "    B";
inline constexpr int kGlControlLength = 154;
// Length of an interface record (layout TI).
inline constexpr int kGlRecordLength = 127;

class GeneralLedger {
 public:
  // Opens the workstation's interface file `data_dir` + "\Glac" +
  // `station_id` as file 98 on key 1. When the file does not exist it is
  // first copied from `program_dir` + "\Glac.clo"; an existing file is never
  // made again.
  void OpenGlAccountFile(const std::string& data_dir,
                         const std::string& program_dir,
                         const std::string& station_id);

  // Reads the switches from the control record of `data_dir` + "\Gl.ck"
  // (open only during the call) and turns the interface on.
  void ReadGlControl(const std::string& data_dir);

  // Whether a record of transaction type `type` ("B", "P", "A", "R") with
  // `invoice` (8 characters, blank when it carries none) goes to the
  // interface file. The sub-type plays no part for these types; any other
  // type is never posted.
  bool PostsToGl(char type, char subtype, std::string_view invoice) const;

  bool GLInterfaceOn() const { return gl_interface_on_; }
  // Characters 10-49 of the control record; blank until it has been read.
  const std::string& GlSwitches() const { return gl_switches_; }

  // Tests of PostsToGl set the switches without a control file.
  void TEST_SetGlSwitches(std::string switches) {
    switches.resize(40, ' ');
    gl_switches_ = std::move(switches);
  }

 private:
  std::string gl_switches_ = std::string(40, ' ');
  bool gl_interface_on_ = false;
};

// One record of the interface file (layout TI). Texts are padded or cut to
// their fields; dates are CV file dates; hours are hundredths of an hour.
struct GlInterfaceRecord {
  std::string Client;     // 7
  std::string Case;       // 7
  std::string Type;       // 1
  std::string Date;       // CV file date
  std::string SubType = " ";
  std::string ActEmp = "    ";
  std::string EntryDate;  // CV file date
  std::string HNDR = " ";
  std::string Group = "  ";
  std::string OtherCode = " ";
  int64_t ActHrs = 0;
  Money ActAmt;
  std::string BilEmp = "    ";
  int64_t BilHrs = 0;
  Money BilAmt;
  // Fees, DirCsts, IndCsts, FinChg, SalesTax, Retainer: the six categories
  // in the suite's order.
  std::array<Money, 6> Amounts{};
  std::string Invoice = "        ";
  std::string Sequence = "        ";
  std::string UnAssigned = std::string(11, ' ');
};

// The 127 bytes of `record`, bytes 1-4 zero so that the record manager
// numbers it. Raises cv::Abort "Value exceeds allowable range." when an
// amount does not fit its packed-decimal field.
std::string GlRecordBytes(const GlInterfaceRecord& record);

// Inserts `record` into the open interface file (file 98).
void InsertGlRecord(const GlInterfaceRecord& record);

}  // namespace cv

#endif  // BILLING_LEDGER_FILES_H
