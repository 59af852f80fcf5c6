/*
 * Builds the data directory that the billing fuzzers run in, and the fuzzed file for each input.
 * BillingDataDirectory makes a scratch "office" folder, points the record settings at it, and
 * fills an employee file and a case file through MakeDirectory. Only then does it open both files
 * as standard files. MakeFuzzedFile recreates one suite file per input from records that
 * CutRecords slices out of the input bytes.
 */
#include "billing_files.h"

#include <filesystem>

#include "fuzz_support.h"
#include "record_text.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_layouts.h"
#include "suite_store.h"

namespace cv::fuzz {

namespace {

std::string Join(const std::string& dir, const char* name) { return dir + "/" + name; }

void MakeDirectory(const std::string& dir) {
  namespace e = suite::employee;
  namespace m = suite::matter;
  // Each call yields one whole employee record of the suite's length; the second employee is given
  // an empty first name.
  auto employee = [](const char* code, const char* first, const char* last) {
    return suite::RecordText(e::kLength).Text(e::Code, code).Text(e::FirstName, first)
        .Text(e::LastName, last).release();
  };
  suite::CreateSuiteFile(Join(dir, suite::kEmployeeFile), *suite::FindSuiteFile(suite::kEmployeeFile), true);
  suite::InsertRecords(Join(dir, suite::kEmployeeFile),
                       {employee("AB", "Ann", "Brennan"), employee("CD", "", "Cole Dunmore")});
  struct Matter {
    const char* client;
    const char* suffix;
    const char* responsible;
    const char* client_attorney;
  };
  // The responsible and client-attorney codes cross the two employees, and one matter names the
  // same employee for both.
  const Matter matters[] = {{"ACME", "1", "AB", "CD"}, {"ACME", "2", "CD", "AB"}, {"ZED", "10", "AB", "AB"}};
  std::vector<std::string> records;
  for (const Matter& c : matters) {
    // Every code is padded to 7 bytes, so the combined key fields join fixed widths, e.g. "1"
    // left-justified then "ACME" gives "1      ACME   ".
    const std::string client = suite::LeftJustify(c.client, 7);
    const std::string right = suite::RightJustify(c.suffix, 7);
    const std::string left = suite::LeftJustify(c.suffix, 7);
    records.push_back(suite::RecordText(m::kLength)
                          .Text(m::ClientCode, client)
                          .Text(m::CaseSuffix, right)
                          .Text(m::LeftJustCaseSfx, left)
                          .Text(m::RespAtty1, c.responsible)
                          .Text(m::CCACode, c.client_attorney)
                          .Text(m::LeftCaseClient, left + client)
                          .Text(m::RightCaseClient, right + client)
                          .release());
  }
  suite::CreateSuiteFile(Join(dir, suite::kCaseFile), *suite::FindSuiteFile(suite::kCaseFile), true);
  suite::InsertRecords(Join(dir, suite::kCaseFile), records);
}

}  // namespace

const std::string& BillingDataDirectory() {
  // The lambda runs only on the first call; later calls return the same directory, so the files
  // are made and opened once per process.
  static const std::string dir = [] {
    QuietRecordLayer();
    std::string d = ScratchDirectory() + "/office";
    if (!std::filesystem::create_directory(d)) Fail("cannot make " + d);
    RecordSettings().DataDirectory = d;
    MakeDirectory(d);
    OpenStandardFile(kEmployeeFile);
    OpenStandardFile(kCaseFile);
    return d;
  }();
  return dir;
}

bool MakeFuzzedFile(const std::string& path, const char* suite_name, int record_length,
                    const std::vector<std::string>& records) {
  // This is a copy, so overriding the length leaves the catalogue's specification as it was.
  suite::SuiteFile file = *suite::FindSuiteFile(suite_name);
  if (record_length > 0) file.record_length = record_length;
  try {
    suite::CreateSuiteFile(path, file, true);
    std::vector<std::string> numbered;
    for (std::string r : records) {
      // A record is padded with blanks or cut to the file's length, e.g. 10 bytes in a 40-byte
      // file gain 30 blanks.
      r.resize(static_cast<size_t>(file.record_length), ' ');
      // Bytes 1-4 are the record manager's number of the record.
      r.replace(0, 4, std::string(4, '\0'));
      numbered.push_back(std::move(r));
    }
    // With no records, the file is still created, just empty.
    if (!numbered.empty()) suite::InsertRecords(path, numbered);
  } catch (const Abort&) {
    return false;
  }
  return true;
}

std::vector<std::string> CutRecords(std::string_view bytes, size_t length, size_t most) {
  std::vector<std::string> records;
  // For example, 10 bytes cut at length 4 give "abcd", "efgh" and "ij  "; empty input gives no
  // records.
  for (size_t at = 0; at < bytes.size() && records.size() < most; at += length) {
    std::string r(bytes.substr(at, length));
    r.resize(length, ' ');
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace cv::fuzz
