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
  explicit Abort(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace cv

#endif  // RECORDS_ABORT_H
