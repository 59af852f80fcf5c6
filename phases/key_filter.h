// The budget program's keyboard and mouse rules, applied to every event of
// the application before the control it is meant for sees it: Escape never
// reaches a control; Space moves between the paired lookup fields; Tab or
// Enter in the case suffix field in numeric order becomes Space then Tab;
// the first letter typed into an empty lookup field narrows its table; Alt+K
// ends the program; a click in a lookup field's list takes the row and
// moves on.
#ifndef PHASES_KEY_FILTER_H
#define PHASES_KEY_FILTER_H

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace cv {

class TClientCaseLookF1;
struct VellumState;

class VellumKeyFilter : public QObject {
 public:
  // `end_program` closes the program (Alt+K).
  VellumKeyFilter(VellumState& vellum, TClientCaseLookF1& editor, std::function<void()> end_program);
  ~VellumKeyFilter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the key is swallowed.
  bool KeyDown(QWidget* target, QKeyEvent* event);
  bool TabOrEnterInSuffix();
  void NarrowOnFirstCharacter(QWidget* target, int key_code);

  VellumState& vellum_;
  TClientCaseLookF1& editor_;
  std::function<void()> end_program_;
};

}  // namespace cv

#endif  // PHASES_KEY_FILTER_H
