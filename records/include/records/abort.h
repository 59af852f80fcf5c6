// The program's silent-abort failure.
//
// Expected failures are raised as cv::Abort carrying their message text. The
// record layer shows no box for them itself: the level that catches one
// shows the text (perhaps with a sentence of its own) and decides whether
// the program goes on. Record-manager statuses are plain values until the
// record layer turns them into one of these.
#ifndef RECORDS_ABORT_H
#define RECORDS_ABORT_H

#include <stdexcept>
#include <string>

namespace cv {

class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& message, int status = 0)
      : std::runtime_error(message), status_(status) {}
  std::string message() const { return what(); }
  // The record-manager status behind the failure; 0 when none. A level
  // that raises the failure again with words of its own passes it on, so
  // that a caller can tell, say, the lock limit from other failures without
  // reading the text.
  int status() const { return status_; }

 private:
  int status_ = 0;
};

}  // namespace cv

#endif  // RECORDS_ABORT_H
