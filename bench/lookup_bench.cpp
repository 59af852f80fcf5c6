// Times the budget program's client/case lookup on a large office: for each
// of the four lookup fields, a typed character until the field's list is
// redrawn (offscreen), over 200 keystrokes; prints the median and the worst.
//
// The office is the large demo office with clients and cases added until it
// holds 100 000 cases (the large demo office has fewer), so that the lists
// read from files of the size a big office keeps.
//
//   lookup_bench [--keep DIR] [--cases N]
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "demo_office.h"
#include "phases/client_case_lookup.h"
#include "platform/message_service.h"
#include "records/record_files.h"
#include "suite_init.h"
#include "suite_layouts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds or reuses an office on disk, adds generated clients and cases, then opens the client/case
// lookup form on Qt and times keystrokes in each of its four lookup fields. TopUp works on the
// record files directly and closes them before the form opens, and the form reads the same data
// directory through the VellumState it is given. TimeField resets all four fields before each run,
// so one field's search leaves no open list for the next. main turns the results into the exit
// status: 1 if any field's worst keystroke reaches 20 ms, 2 on an exception.
constexpr int kKeystrokes = 200;

// Puts a text field into a record read with its four auto-increment bytes.
void Put(std::string& record, cv::suite::Field field, const std::string& value) {
  // Values are cut or space-padded to the field size. position counts from 1, so position - 1 is
  // the offset in a record that still holds its four auto-increment bytes.
  std::string v = value;
  v.resize(static_cast<size_t>(field.size), ' ');
  record.replace(static_cast<size_t>(field.position - 1), static_cast<size_t>(field.size), v);
}

// Pads with spaces up to length, on the left when right is set: ("3", 7, true) gives six spaces
// then 3. Longer text is returned unchanged.
std::string Padded(const std::string& text, int length, bool right) {
  std::string out = text;
  if (static_cast<int>(out.size()) < length) {
    const std::string pad(static_cast<size_t>(length) - out.size(), ' ');
    out = right ? pad + out : out + pad;
  }
  return out;
}

// Adds clients of five cases each until the case file holds `cases` cases.
// Returns the numbers of clients and cases then in the files.
std::pair<long, long> TopUp(const std::string& data, long cases) {
  constexpr int kClients = 60, kCases = 61;
  cv::OpenRecordFile(kClients, data + "/yclient.cf");
  cv::OpenRecordFile(kCases, data + "/ycase.cf");
  cv::TDynCharArr client(static_cast<size_t>(cv::GetRecordLength(kClients)), '\0');
  cv::TDynCharArr matter(static_cast<size_t>(cv::GetRecordLength(kCases)), '\0');
  bool at_end = false;
  // The first records read serve as templates. Each new client and case copies all of their fields
  // and overwrites only those set below.
  cv::ReadFirst(kClients, client, at_end);
  cv::ReadFirst(kCases, matter, at_end);
  long have = cv::GetRecordCount(kCases);
  static const char* const kSyllables[] = {"bar", "cor", "den", "fal", "gor", "hal", "kin", "lor", "mar", "nel",
                                           "por", "quin", "ros", "sal", "tor", "val", "wen", "yar", "zel", "ash"};
  static const char* const kFirst[] = {"Ada", "Ben", "Cora", "Dale", "Erin", "Finn", "Gail", "Hugo", "Iris", "Jon"};
  static const char* const kCities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Georgetown"};
  std::mt19937 random(7);
  long added = 0;
  cv::BeginTransaction();
  // Stops as soon as have reaches cases, even partway through a client's five cases. If the file
  // already holds enough, nothing is added.
  for (long n = 0; have < cases; ++n) {
    const auto& s = kSyllables;
    std::string last = std::string(s[random() % 20]) + s[random() % 20] + s[random() % 20];
    last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
    char code[32];
    // Three letters count n in base 26 (the first changes fastest), then 2000 + n / 17576; n = 27
    // gives BBA2000.
    std::snprintf(code, sizeof code, "%c%c%c%04ld", 'A' + static_cast<int>(n % 26), 'A' + static_cast<int>((n / 26) % 26),
                  'A' + static_cast<int>((n / 676) % 26), 2000 + n / 17576);
    namespace cl = cv::suite::client;
    std::string c(client.begin(), client.end());
    Put(c, cl::Code, code);
    Put(c, cl::CapLastName, last.substr(0, 6));
    Put(c, cl::FirstName, kFirst[random() % 10]);
    Put(c, cl::LastName, last);
    Put(c, cl::City, kCities[random() % 5]);
    // substr(4) drops the four auto-increment bytes before the insert.
    cv::InsertRecord(kClients, c.substr(4));
    for (int k = 1; k <= 5 && have < cases; ++k, ++have) {
      // A client's fifth case gets a suffix such as T-27 (n mod 100); the others get 1 to 4.
      const std::string suffix = k == 5 ? "T-" + std::to_string(n % 100) : std::to_string(k);
      namespace ca = cv::suite::matter;
      std::string m(matter.begin(), matter.end());
      Put(m, ca::ClientCode, code);
      Put(m, ca::CaseSuffix, Padded(suffix, 7, true));
      char alternate[24];
      std::snprintf(alternate, sizeof alternate, "%02ld-CV-%05ld", 20 + n % 6, (n * 5 + k) % 100000);
      // Only the first case of a client gets an alternate ID; n = 3 gives 23-CV-00016.
      Put(m, ca::AltID, k == 1 ? alternate : "");
      Put(m, ca::DescLine1, "Matter " + suffix + " of " + last);
      Put(m, ca::LeftJustCaseSfx, suffix);
      Put(m, ca::LeftCaseClient, Padded(suffix, 7, false) + code);
      Put(m, ca::RightCaseClient, Padded(suffix, 7, true) + code);
      cv::InsertRecord(kCases, m.substr(4));
      // Commits every 5000 added cases, so no single transaction holds the whole top-up.
      if (++added % 5000 == 0) {
        cv::CommitTransaction();
        cv::BeginTransaction();
      }
    }
  }
  cv::CommitTransaction();
  // Counted before the files are closed.
  const std::pair<long, long> counts{cv::GetRecordCount(kClients), cv::GetRecordCount(kCases)};
  cv::CloseRecordFile(kClients);
  cv::CloseRecordFile(kCases);
  return counts;
}

struct Figures {
  double median_ms;
  double worst_ms;
  int rows;
};

// Types into `field` from `alphabet`: every third keystroke starts a new
// search (the text selected first), as a user trying names does.
Figures TimeField(cv::TClientCaseLookF& form, cv::LookupCombo* field, const std::string& alphabet, unsigned seed) {
  // Closes and clears all four fields and clears the case selection, so each timed field starts
  // from an empty form.
  for (cv::LookupCombo* f : {form.ClientCode, form.ClientName, form.CaseSuffix, form.AlternateID}) {
    f->CloseUp(false);
    f->clear();
  }
  form.state().CaseSelected = false;
  field->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  std::mt19937 random(seed);
  std::vector<double> times;
  int rows = 0;
  for (int i = 0; i < kKeystrokes; ++i) {
    // Every third keystroke selects the text, so the next character replaces it, and closes the
    // list, so that keystroke's time includes reopening it.
    if (i % 3 == 0) {
      field->selectAll();
      field->CloseUp(false);
    }
    const char c = alphabet[random() % alphabet.size()];
    // The time covers the key, opening the list if the key did not, and an immediate repaint of
    // the list, so drawing is included.
    const auto start = Clock::now();
    QTest::keyClick(field, c);
    if (!field->ListVisible()) field->DropDown();
    field->ListWidget()->repaint();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rows = std::max(rows, field->ListRowCount());
    // Posted keys (a Tab after a full code) are dropped, not processed.
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyRelease);
    // Focus is put back if the key moved it away.
    if (QApplication::focusWidget() != field) field->setFocus(Qt::TabFocusReason);
  }
  std::sort(times.begin(), times.end());
  // The middle of the 200 sorted times (index 100) is the median, and the last is the worst.
  return {times[times.size() / 2], times.back(), rows};
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep;
  long cases = 100000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (arg == "--cases" && i + 1 < argc) {
      cases = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: lookup_bench [--keep DIR] [--cases N]\n");
      return 2;
    }
  }
  // Offscreen unless the caller chose a platform, so the bench needs no display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Without --keep, the office goes into a per-process temporary directory that is removed at the
  // end. With --keep, an office already in DIR/data is reused and only topped up.
  const fs::path work = keep.empty() ? fs::temp_directory_path() / ("lookup_bench." + std::to_string(::getpid())) : fs::path(keep);
  fs::create_directories(work);
  const std::string data = (work / "data").string();
  int status = 0;
  try {
    if (!fs::exists(work / "data")) {
      cv::suite::DemoOptions demo;
      demo.size = cv::suite::OfficeSize::kLarge;
      demo.seed = 1;
      cv::suite::InitOptions init;
      init.data_dir = data;
      init.program_dir = (work / "program").string();
      cv::suite::MakeDemoOffice(init, demo);
    }
    // Runs before QApplication exists; the form opens the files again itself.
    const auto [clients, case_count] = TopUp(data, cases);
    std::printf("office: %ld clients, %ld cases\n", clients, case_count);

    QApplication app(argc, argv);
    cv::platform::RecordingMessages messages;
    cv::VellumState vellum;
    vellum.DataDir = data;
    vellum.ProgramDir = (work / "program").string();
    cv::TDM dm;
    cv::TClientCaseLookF form(vellum, dm);
    form.show();
    QCoreApplication::processEvents();

    std::printf("%-14s %10s %10s %6s\n", "field", "median ms", "worst ms", "rows");
    const std::string letters = "ABCDEFGHIJKLMNOPRSTW";
    struct Run {
      const char* name;
      cv::LookupCombo* field;
      std::string alphabet;
    };
    const Run runs[] = {{"client code", form.ClientCode, letters},
                        {"client name", form.ClientName, "abcdefghklmnoprstvwz"},
                        {"case suffix", form.CaseSuffix, "123456789T-"},
                        {"alternate id", form.AlternateID, "0123456789-CV"}};
    unsigned seed = 1;
    for (const Run& run : runs) {
      const Figures f = TimeField(form, run.field, run.alphabet, seed++);
      // The 20 ms target applies to the worst keystroke, not the median.
      const bool met = f.worst_ms < 20.0;
      if (!met) status = 1;
      std::printf("%-14s %10.2f %10.2f %6d %s\n", run.name, f.median_ms, f.worst_ms, f.rows,
                  met ? "" : "(target: under 20 ms)");
    }
    form.FormDestroy();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "lookup_bench: %s\n", failure.what());
    status = 2;
  }
  // Reached after success and after an exception, before the temporary directory is removed.
  cv::StopRecordEngine();
  if (keep.empty()) fs::remove_all(work);
  return status;
}
