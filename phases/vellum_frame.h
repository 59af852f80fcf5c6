// The budget program's frame window: the menus (File, Options with the case
// selection mode and the numeric order, Help), the two settings that shape
// the lookup, and the phase editor as its one child window.
#ifndef PHASES_VELLUM_FRAME_H
#define PHASES_VELLUM_FRAME_H

#include <QActionGroup>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <string>

#include "vellum_state.h"

namespace cv {

class TClientCaseLookF1;

class TVellumF : public QMainWindow {
  Q_OBJECT
 public:
  explicit TVellumF(VellumState& vellum, QWidget* parent = nullptr);

  // The phase editor, shown as the frame's child window at once.
  void SetEditor(TClientCaseLookF1* editor);
  TClientCaseLookF1* Editor() const { return editor_; }
  QMdiSubWindow* EditorWindow() const { return editor_window_; }

  QMdiArea* Area = nullptr;
  QAction* Exit1 = nullptr;
  QAction* ClientCodeCaseSuffix1 = nullptr;
  QAction* ClientNameCaseSuffix1 = nullptr;
  QAction* CaseSuffixOnly1 = nullptr;
  QAction* AlternateIdentifier1 = nullptr;
  QAction* ListCaseinNumericOrder1 = nullptr;
  QAction* Help1 = nullptr;

  // The editor's width; the frame is 10 pixels wider.
  static constexpr int kEditorWidth = 765;
  // The mode a missing or unknown "EntryMode" setting starts in.
  static constexpr const char* kDefaultMode = "C";

  // The frame's show: its caption, the settings read, the windows laid out,
  // the mode applied and the first field focused. Runs once, just before
  // the frame is first shown.
  void FormShow();
  // A "Select Case By" item chosen (by its tag, 1 to 4).
  void AlternateIdentifier1Click(int tag);
  void ListCaseinNumericOrder1Click();
  // The help file with the desktop's viewer; a failure to start it is
  // ignored.
  void Help1Click();
  // The help file the command opens.
  std::string HelpFile() const;

 private:
  void ApplyMode(const std::string& mode);
  // The mode's lookup fields become Tab stops, the others stop being ones.
  void SetTabStops(const std::string& letter);
  QAction* ModeItem(const std::string& mode) const;

  VellumState& vellum_;
  TClientCaseLookF1* editor_ = nullptr;
  QMdiSubWindow* editor_window_ = nullptr;
  QActionGroup* modes_ = nullptr;
  bool shown_ = false;
};

}  // namespace cv

#endif  // PHASES_VELLUM_FRAME_H
