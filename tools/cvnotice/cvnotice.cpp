// cvnotice: listens for the suite's completion notices and prints each one
// as a line "<message> <text>", or sends one.
//
//   cvnotice [--count N] [--timeout SECONDS] [--sender]
//       prints every notice received; stops after N notices (exit 0) or
//       when the time is up (exit 0 without --count, 1 when fewer than N
//       notices came). "listening as <bus name>" goes to standard error once
//       the listener is registered.
//   cvnotice send MESSAGE [TEXT]
//       sends one notice and prints how many listeners took it.
//
// Exit 2 when there is no session bus to listen on.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/dbus_notices.h"

namespace {

int Listen(int count, double timeout_seconds, bool show_sender) {
  cv::platform::NoticeListener listener;
  std::string error;
  if (!listener.Start(&error)) {
    std::fprintf(stderr, "cvnotice: %s\n", error.c_str());
    return 2;
  }
  int received = 0;
  QObject::connect(&listener, &cv::platform::NoticeListener::noticeReceived,
                   [&](const cv::platform::Notice& notice) {
                     if (show_sender) std::printf("[%s] ", notice.sender.c_str());
                     std::printf("%s %s\n", notice.message.c_str(), notice.text.c_str());
                     std::fflush(stdout);
                     if (count > 0 && ++received >= count) QCoreApplication::exit(0);
                   });
  if (timeout_seconds > 0) {
    QTimer::singleShot(static_cast<int>(timeout_seconds * 1000), [&] {
      if (count > 0) {
        std::fprintf(stderr, "cvnotice: %d of %d notices before the time ran out\n", received,
                     count);
        QCoreApplication::exit(1);
      } else {
        QCoreApplication::exit(0);
      }
    });
  }
  std::fprintf(stderr, "cvnotice: listening as %s\n",
               listener.serviceName().toStdString().c_str());
  std::fflush(stderr);
  return QCoreApplication::exec();
}

int Send(const std::string& message, const std::string& text) {
  cv::platform::DBusNoticeSender sender("cvnotice");
  int delivered = sender.Broadcast(cv::platform::Notice{message, text, ""});
  std::printf("sent to %d listener%s\n", delivered, delivered == 1 ? "" : "s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  CLI::App cli{"Listens for the suite's completion notices, or sends one."};
  int count = 0;
  double timeout = 0;
  bool show_sender = false;
  cli.add_option("--count", count, "stop after this many notices")->check(CLI::PositiveNumber);
  cli.add_option("--timeout", timeout, "stop after this many seconds")
      ->check(CLI::PositiveNumber);
  cli.add_flag("--sender", show_sender, "begin each line with the sending program");
  std::string message, text;
  CLI::App* send = cli.add_subcommand("send", "send one notice to every listener");
  send->add_option("message", message, "CV_Msg_AccountStatusRefresh or CV_BringAcctStatToFront")
      ->required();
  send->add_option("text", text, "the notice's text");
  cli.require_subcommand(0, 1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version exit 0; a command line that cannot be used exits 2.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  if (send->parsed()) return Send(message, text);
  return Listen(count, timeout, show_sender);
}
