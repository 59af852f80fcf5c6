/*
 * Opens the workstation's ledger interface file, making it from the template when it is absent,
 * reads the installation's 40 switches, decides per transaction whether it is posted, and writes
 * fixed-layout interface records. ReadGlControl stores the switches that PostsToGl reads, so until
 * it succeeds every switch is blank and nothing is posted. OpenGlAccountFile must run before any
 * InsertGlRecord, which writes into file 98. A record is built field by field at 1-based byte
 * positions, and an amount too large for its packed field aborts the whole record.
 */
#include "billing/ledger_files.h"

#include <algorithm>

#include "platform/files.h"
#include "records/abort.h"
#include "records/field_info.h"
#include "records/record_files.h"

namespace cv {
namespace {

// Column of a transaction type in the switches: its position in this text.
constexpr std::string_view kGlColumns = "F   C       BPAR";
// The switches of one column are this far apart.
constexpr int kGlRowStep = 4;

// Empty text counts as blank as well.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Writes `text` padded or cut to `size` bytes at 1-based `position`.
void PutText(std::string& record, int position, int size, std::string_view text) {
  // Cut first, then padded: with size 7, "ABCDEFGHI" becomes "ABCDEFG" and "AB" becomes "AB" plus
  // five spaces.
  std::string field(text.substr(0, std::min<size_t>(text.size(), size)));
  field.resize(static_cast<size_t>(size), ' ');
  record.replace(static_cast<size_t>(position - 1), static_cast<size_t>(size), field);
}

void PutPacked(std::string& record, int position, int size, int64_t scaled) {
  // The limit is 10 to the power 2*size-1, so a 4-byte field takes at most 9,999,999 and a 6-byte
  // field at most 99,999,999,999 in hundredths.
  int64_t limit = 1;
  for (int i = 0; i < 2 * size - 1; ++i) limit *= 10;
  if (scaled >= limit || scaled <= -limit) throw Abort(kValueExceedsRange);
  record.replace(static_cast<size_t>(position - 1), static_cast<size_t>(size),
                 EncodePackedDecimal(scaled, size));
}

}  // namespace

void GeneralLedger::OpenGlAccountFile(const std::string& data_dir,
                                      const std::string& program_dir,
                                      const std::string& station_id) {
  const std::string name = data_dir + "\\Glac" + station_id;
  platform::FileService& files = platform::Files();
  if (!files.Exists(name)) {
    const std::string template_name = program_dir + "\\" + kGlTemplateName;
    if (!files.Exists(template_name)) {
      throw Abort("The file, " + program_dir + "\\Glac.clo is missing.");
    }
    // Refused when the file has appeared meanwhile.
    if (!files.Copy(template_name, name, /*fail_if_exists=*/true)) {
      throw Abort("The file  " + name + "  can't be created.");
    }
  }
  // On a failed open the file is closed, ignoring any failure of that close, so that start-up
  // shows this message rather than the record manager's.
  try {
    OpenRecordFile(kGlAccountFile, name + ";TI");
    SetKeyNumber(kGlAccountFile, 1);
  } catch (const Abort&) {
    try {
      CloseRecordFile(kGlAccountFile);
    } catch (const Abort&) {
    }
    throw Abort("Unable to open " + data_dir + "\\Glac" + station_id + ";TI" + ".");
  }
}

void GeneralLedger::ReadGlControl(const std::string& data_dir) {
  const std::string name = data_dir + "\\" + kGlControlName;
  try {
    OpenRecordFile(kGlControlFile, name);
  } catch (const Abort&) {
    throw Abort("Unable to open " + name + ".");
  }
  std::string switches;
  bool found = false;
  try {
    SetKeyNumber(kGlControlFile, 1);
    TDynCharArr buffer(kGlControlLength, '\0');
    bool at_end = false;
    found = ReadByKey(kGlControlFile, kGlControlKey, buffer, at_end, kSearchEqual);
    if (found) {
      // The switches are bytes 10-49; a short record is padded with blanks so that every switch
      // index stays within the 40 characters.
      switches = buffer.size() > 9 ? buffer.substr(9, 40) : std::string();
      switches.resize(40, ' ');
    }
  } catch (const Abort&) {
    found = false;
  }
  try {
    CloseRecordFile(kGlControlFile);
  } catch (const Abort&) {
  }
  // The file is closed first; on failure the switches and the on flag keep their earlier values.
  if (!found) throw Abort("Unable to access " + name + ".");
  gl_switches_ = switches;
  gl_interface_on_ = true;
}

bool GeneralLedger::PostsToGl(char type, char /*subtype*/,
                              std::string_view invoice) const {
  if (type != 'B' && type != 'P' && type != 'A' && type != 'R') return false;
  // The column is the type's position in kGlColumns plus one: B 13, P 14, A 15, R 16.
  const int column = static_cast<int>(kGlColumns.find(type)) + 1;
  auto on = [this](int position) { return gl_switches_[position - 1] != ' '; };
  // Without an invoice only the seventh switch of the column counts, at column + 24; for R that is
  // switch 40.
  if (IsBlank(invoice)) return on(column + 6 * kGlRowStep);
  // A retainer transfer has only five switches with an invoice.
  const int rows = type == 'R' ? 5 : 6;
  for (int row = 0; row < rows; ++row) {
    if (on(column + row * kGlRowStep)) return true;
  }
  return false;
}

std::string GlRecordBytes(const GlInterfaceRecord& r) {
  std::string record(kGlRecordLength, ' ');
  record.replace(0, 4, 4, '\0');
  PutText(record, 5, 7, r.Client);
  PutText(record, 12, 7, r.Case);
  PutText(record, 19, 1, r.Type);
  PutText(record, 20, 6, r.Date);
  PutText(record, 26, 1, r.SubType);
  PutText(record, 27, 4, r.ActEmp);
  PutText(record, 31, 6, r.EntryDate);
  PutText(record, 37, 1, r.HNDR);
  PutText(record, 38, 2, r.Group);
  PutText(record, 40, 1, r.OtherCode);
  PutPacked(record, 41, 4, r.ActHrs);
  PutPacked(record, 45, 6, r.ActAmt.hundredths());
  PutText(record, 51, 4, r.BilEmp);
  PutPacked(record, 55, 4, r.BilHrs);
  PutPacked(record, 59, 6, r.BilAmt.hundredths());
  // The six amounts take bytes 65-100 in six-byte steps, just before the invoice at 101.
  for (int c = 0; c < 6; ++c) {
    PutPacked(record, 65 + 6 * c, 6, r.Amounts[c].hundredths());
  }
  PutText(record, 101, 8, r.Invoice);
  PutText(record, 109, 8, r.Sequence);
  PutText(record, 117, 11, r.UnAssigned);
  return record;
}

void InsertGlRecord(const GlInterfaceRecord& record) {
  InsertRawRecord(kGlAccountFile, GlRecordBytes(record));
}

}  // namespace cv
