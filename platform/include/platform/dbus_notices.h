// Completion notices over the D-Bus session bus.
//
// Every listening window registers a name "org.corvanta.Notices.L<pid>_<n>"
// on the session bus and serves the method Notify(message, text, sender) of
// interface "org.corvanta.Notices" at "/org/corvanta/Notices". A sender
// lists the names with that prefix and calls each listener in turn, waiting
// at most kNoticeTimeoutMs for its answer.
//
// The bus is the one named by DBUS_SESSION_BUS_ADDRESS, else the socket
// $XDG_RUNTIME_DIR/bus when it exists. No bus is ever started on demand:
// without one there are no notices, no errors and no waiting.
//
// Both classes need a QCoreApplication; a listener receives notices while
// the application's event loop runs.
#ifndef PLATFORM_DBUS_NOTICES_H
#define PLATFORM_DBUS_NOTICES_H

#include <QMetaType>
#include <QObject>
#include <QString>
#include <string>

#include "platform/notices.h"

namespace cv::platform {

// DO NOT CHANGE: listeners and senders of every program meet on these.
inline constexpr char kNoticeServicePrefix[] = "org.corvanta.Notices.";
inline constexpr char kNoticeObjectPath[] = "/org/corvanta/Notices";
inline constexpr char kNoticeInterface[] = "org.corvanta.Notices";

// The session bus address (see above), or "" when there is none.
std::string SessionBusAddress();

class DBusNoticeSender : public NoticeSender {
 public:
  // `program` names the sending program in the notices it sends.
  explicit DBusNoticeSender(std::string program);

  // Skips listeners of this process (they could not answer while the
  // sender waits) and listeners that do not answer in time.
  int Broadcast(const Notice& notice) override;

 private:
  std::string sender_;
};

class NoticeListener : public QObject {
  Q_OBJECT

 public:
  explicit NoticeListener(QObject* parent = nullptr);
  ~NoticeListener() override;

  // Connects to the session bus and registers this listener. False, with
  // *error set when given, when there is no bus or registering failed.
  bool Start(std::string* error = nullptr);
  void Stop();

  // The listener's bus name ("" until started).
  const QString& serviceName() const { return service_; }

 signals:
  void noticeReceived(const cv::platform::Notice& notice);

 private:
  QString connection_;
  QString service_;
};

}  // namespace cv::platform

Q_DECLARE_METATYPE(cv::platform::Notice)

#endif  // PLATFORM_DBUS_NOTICES_H
