/*
 * Sends and receives short notices between programs over the D-Bus session bus. SessionBusAddress
 * finds the bus. Each Broadcast opens a connection of its own, lists every bus name that starts
 * with the notice prefix, and calls Notify on each one with a timeout, counting the answers. A
 * NoticeListener publishes its adaptor and a bus name on Start, and the adaptor turns each
 * incoming Notify into the noticeReceived signal. The mutex-guarded set of this process's listener
 * names is shared by Start, Stop and Broadcast, so a sender never calls listeners of its own
 * process.
 */
#include "platform/dbus_notices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "qt_text.h"

namespace cv::platform {

// Takes the environment variable when it is non-empty. Otherwise it falls back to
// "<XDG_RUNTIME_DIR>/bus", but only when that path exists and is a socket. For example,
// /run/user/1000 holding a socket named bus gives "unix:path=/run/user/1000/bus". An empty result
// means there is no bus, and callers give up at once.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

namespace {

// Qt keys connections by name, so every Broadcast and Start takes the next number from this
// counter to get a name no other connection uses. It is atomic, so callers on different threads
// never get the same number.
std::atomic<int> g_connection_counter{0};

QString ConnectionName(const char* kind, int number) {
  return QStringLiteral("cv-notices-%1-%2").arg(QLatin1String(kind)).arg(number);
}

// Bus names of the listeners of this process.
std::mutex g_local_mutex;
// Kept as a function-local static, built on first use. Every read or change happens while
// g_local_mutex is held.
std::set<QString>& LocalListeners() {
  static std::set<QString> names;
  return names;
}

// Serves Notify for one listener.
class NoticeAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.corvanta.Notices")

 public:
  explicit NoticeAdaptor(NoticeListener* listener)
      : QDBusAbstractAdaptor(listener), listener_(listener) {}

 public slots:
  // Qt answers the call once this slot returns, and Broadcast counts that reply as one delivery.
  void Notify(const QString& message, const QString& text, const QString& sender) {
    Notice notice{message.toStdString(), text.toStdString(), sender.toStdString()};
    emit listener_->noticeReceived(notice);
  }

 private:
  NoticeListener* listener_;
};

}  // namespace

// ---------------------------------------------------------------------------
// DBusNoticeSender

DBusNoticeSender::DBusNoticeSender(std::string program)
    : sender_(std::move(program) + " " + std::to_string(::getpid())) {}

int DBusNoticeSender::Broadcast(const Notice& notice) {
  std::string address = SessionBusAddress();
  if (address.empty()) return 0;
  QString name = ConnectionName("sender", ++g_connection_counter);
  int delivered = 0;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
    if (bus.isConnected() && bus.interface()) {
      QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
      QStringList listeners;
      if (names.isValid()) {
        std::lock_guard<std::mutex> lock(g_local_mutex);
        for (const QString& service : names.value()) {
          // Names registered by listeners in this process are left out, so a sender never calls
          // back into its own process.
          if (service.startsWith(QLatin1String(kNoticeServicePrefix)) &&
              !LocalListeners().count(service)) {
            listeners << service;
          }
        }
      }
      // Sorting fixes the order in which listeners are called.
      listeners.sort();
      // The text is cut to kNoticeTextMax bytes, not characters.
      std::string text = notice.text.substr(0, kNoticeTextMax);
      for (const QString& service : listeners) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QLatin1String(kNoticeObjectPath), QLatin1String(kNoticeInterface),
            QStringLiteral("Notify"));
        // A name that disappeared after the listing is not started again by the bus. Its call just
        // fails.
        call.setAutoStartService(false);
        call << SuiteText(notice.message) << SuiteText(text) << SuiteText(sender_);
        // Blocks for up to kNoticeTimeoutMs on each listener in turn. Every listener that does not
        // answer adds one full timeout to the time Broadcast takes.
        QDBusMessage reply = bus.call(call, QDBus::Block, kNoticeTimeoutMs);
        // Only a real reply counts. Error replies and timeouts do not.
        if (reply.type() == QDBusMessage::ReplyMessage) ++delivered;
      }
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return delivered;
}

// ---------------------------------------------------------------------------
// NoticeListener

NoticeListener::NoticeListener(QObject* parent) : QObject(parent) {
  // Registering Notice lets it travel through queued signal connections.
  qRegisterMetaType<Notice>();
  // The adaptor is parented to the listener, so it is destroyed along with it. Start publishes it
  // through ExportAdaptors.
  new NoticeAdaptor(this);
}

NoticeListener::~NoticeListener() { Stop(); }

bool NoticeListener::Start(std::string* error) {
  // A listener that is already started stays as it is and reports success.
  if (!service_.isEmpty()) return true;
  std::string address = SessionBusAddress();
  if (address.empty()) {
    if (error) *error = "there is no session bus";
    return false;
  }
  int number = ++g_connection_counter;
  QString connection = ConnectionName("listener", number);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connection);
  // The name is the prefix, then "L", the pid, "_" and the counter. For example, pid 4321 with
  // number 3 appends "L4321_3", which makes the name unique for each Start in each process.
  QString service = QStringLiteral("%1L%2_%3")
                        .arg(QLatin1String(kNoticeServicePrefix))
                        .arg(::getpid())
                        .arg(number);
  // The object is registered before the name, so the name never shows on the bus before Notify can
  // be served.
  bool ok = bus.isConnected() &&
            bus.registerObject(QLatin1String(kNoticeObjectPath), this,
                               QDBusConnection::ExportAdaptors) &&
            bus.registerService(service);
  if (!ok) {
    if (error) {
      QString why = bus.lastError().isValid() ? bus.lastError().message()
                                              : QStringLiteral("registration refused");
      *error = "cannot listen on the session bus: " + why.toStdString();
    }
    // A failed Start drops its named connection, so nothing stays registered.
    QDBusConnection::disconnectFromBus(connection);
    return false;
  }
  connection_ = connection;
  service_ = service;
  // The name joins the set only after it registered successfully, which keeps Broadcast from
  // skipping names that do not exist.
  std::lock_guard<std::mutex> lock(g_local_mutex);
  LocalListeners().insert(service_);
  return true;
}

// Does nothing when the listener is not started, so the destructor after an explicit Stop, or a
// listener that never started, does no further work.
void NoticeListener::Stop() {
  if (service_.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(g_local_mutex);
    LocalListeners().erase(service_);
  }
  {
    QDBusConnection bus(connection_);
    bus.unregisterService(service_);
    bus.unregisterObject(QLatin1String(kNoticeObjectPath));
  }
  QDBusConnection::disconnectFromBus(connection_);
  // Clearing both names lets Start run again later.
  service_.clear();
  connection_.clear();
}

}  // namespace cv::platform

#include "dbus_notices.moc"
