// A drop-down lookup field: a line edit bound to a lookup table, with a
// list of the table's rows (the given columns, widths in characters,
// titles and font) that drops down under it.
//
// With its search switched on the field searches its table as the user
// types: the text typed so far is turned into key values (by the field's
// search key) and the table is positioned at the first key at or after
// them; the field then shows the found record's value with the part not yet
// typed selected (match text), and the list drops down by itself. With the
// search off the field takes keys as a plain line edit does.
//
// The list reads only the rows it shows: from the record the table stands
// on, a few before and after it, by moving the table and putting it back.
// The selected row of the list is the record the table stands on.
#ifndef PHASES_LOOKUP_COMBO_H
#define PHASES_LOOKUP_COMBO_H

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lookup_table.h"

namespace cv {

struct LookupColumn {
  std::string field;  // a field of the table, by its name
  int width;          // in characters of the list's font
  std::string title;  // may be empty
};

class LookupList;

class LookupCombo : public QLineEdit {
  Q_OBJECT
 public:
  // Key values for typed text, one per part of the table's key in force.
  using SearchKey = std::function<std::vector<std::string>(const std::string& typed)>;
  // Runs first for every key press; true when it has dealt with the key.
  using KeyHook = std::function<bool(QKeyEvent* event)>;

  explicit LookupCombo(QWidget* parent = nullptr);
  ~LookupCombo() override;

  void SetTag(int tag) { tag_ = tag; }
  int Tag() const { return tag_; }

  void SetTable(LookupTable* table) { table_ = table; }
  LookupTable* Table() const { return table_; }
  // The field whose value the field takes from the table.
  void SetLookupField(std::string field) { lookup_field_ = std::move(field); }
  const std::string& LookupField() const { return lookup_field_; }
  void SetColumns(std::vector<LookupColumn> columns);
  void ClearColumns() { SetColumns({}); }
  const std::vector<LookupColumn>& Columns() const { return columns_; }
  void SetSearchKey(SearchKey key) { search_key_ = std::move(key); }
  void SetKeyHook(KeyHook hook) { key_hook_ = std::move(hook); }

  void SetListFont(const QFont& font);
  const QFont& ListFont() const { return list_font_; }
  void SetListColours(const QColor& background, const QColor& text);
  QColor ListBackground() const { return list_background_; }
  QColor ListText() const { return list_text_; }
  void SetUpperCase(bool upper) { upper_case_ = upper; }
  int DropDownRows() const { return kDropDownRows; }

  // The typing aids; the lookup-combo search switch sets all three.
  void SetAutoDropDown(bool on) { auto_drop_down_ = on; }
  bool AutoDropDown() const { return auto_drop_down_; }
  void SetShowMatchText(bool on) { show_match_text_ = on; }
  bool ShowMatchText() const { return show_match_text_; }
  void SetIncrementalSearch(bool on) { incremental_search_ = on; }
  bool IncrementalSearch() const { return incremental_search_; }

  // Positions the table at the first key at or after `typed` (by the search
  // key) and redraws an open list; true when a record was found.
  bool Search(const std::string& typed);
  // The value of the record the table stands on ("" when none).
  std::string TableValue() const;
  // Drops the list down from the record the table stands on; closes it,
  // taking the selected row's value into the field when `accept`.
  void DropDown();
  void CloseUp(bool accept);
  bool ListVisible() const;
  // Rereads the rows of an open list around the record the table stands on.
  void RefreshList();

  // What the list shows (for the program's key rules and for tests).
  QWidget* ListWidget() const;
  int ListRowCount() const;
  int ListSelectedRow() const { return selected_; }
  QString ListCell(int row, int column) const;
  // A row's rectangle in the list widget's coordinates.
  QRect ListRowRect(int row) const;

 signals:
  void entered();
  void exited();
  // The list closed; `accepted` when its row's value was taken.
  void closedUp(bool accepted);
  // A key press has been taken by the field (after its own handling).
  void keyTaken();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class LookupList;
  static constexpr int kDropDownRows = 8;
  struct Row {
    int32_t position;
    std::vector<QString> cells;
  };

  Row RowOfTable() const;
  // Fills the rows with the record the table stands on at `anchor` (as far
  // as the file allows).
  void FillRows(int anchor);
  void MoveSelection(int delta);
  void ClickRow(int row);
  void TypeCharacter(const QString& character);
  void TakeKey(QKeyEvent* event);
  void PlaceList();

  int tag_ = 0;
  LookupTable* table_ = nullptr;
  std::string lookup_field_;
  std::vector<LookupColumn> columns_;
  SearchKey search_key_;
  KeyHook key_hook_;
  QFont list_font_;
  QColor list_background_{Qt::white};
  QColor list_text_{Qt::black};
  bool upper_case_ = false;
  bool auto_drop_down_ = true;
  bool show_match_text_ = true;
  bool incremental_search_ = true;
  QPointer<LookupList> list_;
  std::vector<Row> rows_;
  int selected_ = -1;
  bool inside_ = false;  // entered and not yet left
};

}  // namespace cv

#endif  // PHASES_LOOKUP_COMBO_H
