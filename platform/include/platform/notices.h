// Completion notices: a short text that a program of the suite announces to
// every other window of the suite when it has finished, e.g. the billing
// generator telling the account-status window to refresh one matter.
//
// A notice is one of two message names with a text (at most 255
// characters). The delivery is best effort: a listener that does not answer
// within kNoticeTimeoutMs is skipped, and a machine without a message bus
// gets no notice and no error.
#ifndef PLATFORM_NOTICES_H
#define PLATFORM_NOTICES_H

#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

// DO NOT CHANGE: the receiving programs know the notices by these names.
inline constexpr char kAccountStatusRefresh[] = "CV_Msg_AccountStatusRefresh";
inline constexpr char kBringAcctStatToFront[] = "CV_BringAcctStatToFront";
// The text of the notice that names no matter.
inline constexpr char kTransAlterCompleted[] = "trans alter has completed";

// The longest notice text; longer texts are cut.
inline constexpr size_t kNoticeTextMax = 255;
// How long a sender waits for one listener.
inline constexpr int kNoticeTimeoutMs = 300;

struct Notice {
  std::string message;  // kAccountStatusRefresh or kBringAcctStatToFront
  std::string text;
  // Who sent it: the program's name and process id, e.g. "quillet 4711".
  // Filled in by the sender.
  std::string sender;

  bool operator==(const Notice&) const = default;
};

// The billing generator's completion notice for the second and third
// arguments of its command line:
//   both non-empty and equal:  CV_Msg_AccountStatusRefresh, the second
//                              argument left-justified in 14 ("%-14s");
//   both non-empty, different: CV_Msg_AccountStatusRefresh, the first 7
//                              characters of the second argument ("%-7s");
//   either empty:              CV_BringAcctStatToFront,
//                              "trans alter has completed".
Notice CompletionNotice(std::string_view second_argument,
                        std::string_view third_argument);

class NoticeSender {
 public:
  virtual ~NoticeSender() = default;
  // Delivers `notice` to every listening window of the suite, one after the
  // other, waiting at most kNoticeTimeoutMs for each. Returns how many
  // listeners took it; never fails otherwise.
  virtual int Broadcast(const Notice& notice) = 0;
};

// Test double: keeps what was sent; every notice reaches `listeners`.
class RecordingNoticeSender : public NoticeSender {
 public:
  int Broadcast(const Notice& notice) override {
    sent_.push_back(notice);
    return listeners_;
  }
  void set_listeners(int listeners) { listeners_ = listeners; }
  const std::vector<Notice>& sent() const { return sent_; }

 private:
  std::vector<Notice> sent_;
  int listeners_ = 0;
};

// A sender for machines without a message bus: nobody listens.
class NullNoticeSender : public NoticeSender {
 public:
  int Broadcast(const Notice&) override { return 0; }
};

}  // namespace cv::platform

#endif  // PLATFORM_NOTICES_H
