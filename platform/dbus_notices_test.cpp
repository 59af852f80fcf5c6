/*
 * Tests notices between real programs, each test on a private dbus-daemon. Listener programs are
 * cvnotice children, and StartListener waits for their readiness line on standard error before
 * anything is sent. The cases cover two listener programs getting one broadcast, a stopped
 * listener being skipped, an in-process listener hearing another program while an in-process
 * sender skips it, and environments with no usable bus.
 */
#include "platform/dbus_notices.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process_for_test.h"
#include "platform/files.h"


namespace cv::platform {
namespace {

// Finds the helper beside the test program through ProgramDirectory, so the environment override
// applies here too.
std::string CvNotice() { return ProgramDirectory() + "/cvnotice"; }

// Starts a listener program and waits until it is registered on the bus.
std::unique_ptr<Child> StartListener(int count) {
  // The timeout only keeps a broken test from hanging.
  auto child = std::make_unique<Child>(std::vector<std::string>{
      CvNotice(), "--count", std::to_string(count), "--timeout", "60"});
  // Blocks until the child writes its first line to standard error. Only a listener that has
  // registered can be found by a broadcast, so this replaces any sleep. A child that dies yields
  // "(end of output)", and the expectation below reports it.
  std::string ready = child->ErrLine();
  EXPECT_NE(ready.find("listening as org.corvanta.Notices."), std::string::npos) << ready;
  return child;
}

// Each test runs against a private session bus of its own.
class DBusNoticesTest : public ::testing::Test {
 protected:
  // Qt D-Bus needs a QCoreApplication, so one is created once and never deleted. argc and argv are
  // static because the application keeps references to them.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "platform_dbus_notices_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  // Every test gets a fresh bus, named through DBUS_SESSION_BUS_ADDRESS. The ASSERT ends the test
  // when dbus-daemon cannot run.
  void SetUp() override {
    bus_ = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus_->started()) << bus_->error();
  }
  void TearDown() override { bus_.reset(); }

  std::unique_ptr<PrivateSessionBus> bus_;
};

TEST_F(DBusNoticesTest, EveryListeningProgramGetsTheNotice) {
  std::unique_ptr<Child> first = StartListener(1);
  std::unique_ptr<Child> second = StartListener(1);
  DBusNoticeSender sender("quillet");
  // Both listener programs answer, so the count is 2.
  EXPECT_EQ(sender.Broadcast(CompletionNotice("ABC0001XYZ", "ABC0001XYZ")), 2);
  EXPECT_EQ(first->OutLine(), "CV_Msg_AccountStatusRefresh ABC0001XYZ    ");
  EXPECT_EQ(second->OutLine(), "CV_Msg_AccountStatusRefresh ABC0001XYZ    ");
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(second->Wait(), 0);
}

TEST_F(DBusNoticesTest, AListenerThatDoesNotAnswerIsSkipped) {
  std::unique_ptr<Child> hung = StartListener(1);
  std::unique_ptr<Child> alive = StartListener(1);
  // SIGSTOP freezes the listener while its name stays on the bus, so its call runs into the
  // timeout and is not counted. Child's destructor sends SIGCONT after SIGKILL so the process can
  // be reaped.
  hung->Signal(SIGSTOP);
  DBusNoticeSender sender("quillet");
  EXPECT_EQ(sender.Broadcast(CompletionNotice("U", "")), 1);
  EXPECT_EQ(alive->OutLine(), "CV_BringAcctStatToFront trans alter has completed");
  EXPECT_EQ(alive->Wait(), 0);
}

TEST_F(DBusNoticesTest, ListenerInThisProcessHearsAnotherProgram) {
  NoticeListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(&error)) << error;
  std::vector<Notice> received;
  QEventLoop loop;
  QObject::connect(&listener, &NoticeListener::noticeReceived, [&](const Notice& notice) {
    received.push_back(notice);
    loop.quit();
  });
  // A sender in this process does not call its own listeners.
  EXPECT_EQ(DBusNoticeSender("self").Broadcast(Notice{kBringAcctStatToFront, "x", ""}), 0);

  Child send({CvNotice(), "send", kAccountStatusRefresh, "ABC0001"});
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // keeps a broken test from hanging
  // Runs the event loop so the listener's connection can dispatch the incoming call. The first
  // notice quits the loop.
  loop.exec();
  // The in-process listener is the only listener on this private bus.
  EXPECT_EQ(send.OutLine(), "sent to 1 listener");
  EXPECT_EQ(send.Wait(), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, kAccountStatusRefresh);
  EXPECT_EQ(received[0].text, "ABC0001");
  // The sender field is the program name, a space and the pid, as DBusNoticeSender builds it.
  EXPECT_EQ(received[0].sender.rfind("cvnotice ", 0), 0u) << received[0].sender;
}

// With no fixture there is no private bus. The three cases are an address that cannot be reached,
// a runtime directory with no bus socket, and neither variable set.
TEST(DBusNoBusTest, NoBusMeansNoNoticeAndNoFailure) {
  std::filesystem::path empty = std::filesystem::temp_directory_path() / "cvnotices-empty-runtime";
  std::filesystem::create_directories(empty);
  static int argc = 1;
  static char name[] = "platform_dbus_notices_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  struct Case {
    const char* address;
    const char* runtime_dir;
  } cases[] = {
      {"unix:path=/nonexistent/bus", nullptr},
      {nullptr, empty.c_str()},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Both variables are set or cleared on every round, so one case never leaks into the next.
    if (c.address) ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.runtime_dir) ::setenv("XDG_RUNTIME_DIR", c.runtime_dir, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    DBusNoticeSender sender("quillet");
    EXPECT_EQ(sender.Broadcast(CompletionNotice("", "")), 0);
    NoticeListener listener;
    std::string error;
    EXPECT_FALSE(listener.Start(&error));
    EXPECT_FALSE(error.empty());
    Child listen({CvNotice(), "--timeout", "60"});
    // The helper program is expected to exit with status 2 when there is no bus.
    EXPECT_EQ(listen.Wait(), 2);
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace cv::platform
