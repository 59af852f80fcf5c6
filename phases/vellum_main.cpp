// vellum: the budget program. The user picks a matter in the client/case
// lookup and keeps its fee budget phases in hours or dollars.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/message_service.h"
#include "platform/qt_message_box.h"
#include "records/record_files.h"
#include "vellum_program.h"

namespace {

constexpr char kUsage[] =
    "Usage: vellum [H]\n"
    "\n"
    "The budget program: fee budget phases of the office's matters, in hours\n"
    "or in dollars, kept in Vellum.cf in the data directory.\n"
    "\n"
    "  H    hours budgets only (the Dollars field is disabled)\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when the program could not\n"
    "start (the reason was shown).\n"
    "Environment: CV_NONINTERACTIVE=1 writes message boxes to CV_MESSAGE_LOG\n"
    "and answers them from CV_MESSAGE_ANSWERS; CV_SETTINGS_FILE names the\n"
    "settings (the data directory among them).\n";

}  // namespace

int main(int argc, char** argv) {
  // A --help or -h anywhere among the arguments prints the usage and exits 0 before any window or
  // record engine starts.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // With no display server named and no Qt platform chosen, the offscreen platform is used so the
  // program can still start without a screen.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  cv::platform::InstallMessageService(true);
  // The record layer ends the program after it has shown why.
  cv::SetApplicationEnd([] {
    cv::StopRecordEngine();
    std::exit(1);
  });
  std::vector<std::string> args(argv + 1, argv + argc);
  // Stays 1 unless Show succeeds, so a failed start exits 1.
  int status = 1;
  {
    // The program lives in its own scope so its windows and tables are destroyed before the record
    // engine stops.
    cv::VellumProgram program(args);
    // Message boxes are parented to the frame only when the installed service is the Qt box
    // service; any other service is left as it is.
    if (auto* boxes = dynamic_cast<cv::platform::QtMessageBoxService*>(&cv::platform::Messages()))
      boxes->set_parent(program.frame.get());
    if (program.Show()) status = app.exec();
  }
  cv::StopRecordEngine();
  return status;
}
