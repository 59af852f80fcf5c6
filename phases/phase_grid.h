// The grid of phase records: a table model over the records read from the
// phase file, and the delegate that draws its cells.
//
// Five columns, "Client Code", "Case Suffix", "Group Code" ("Grp Code" on a
// screen that is not at 120 pixels per inch), "Hours" and "Dollars". Cells
// hold the stored texts; an Hours or Dollars text that is "0" after
// trimming shows as an empty cell. The grid gains rows when there are more
// records than rows and never loses one: rows beyond the records are blank.
#ifndef PHASES_PHASE_GRID_H
#define PHASES_PHASE_GRID_H

#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include "phase_file.h"

namespace cv {

class PhaseGridModel : public QAbstractTableModel {
 public:
  enum Column { kClientCode = 0, kCaseSuffix, kGroupCode, kHours, kDollars, kColumnCount };
  // Data rows of an empty grid.
  static constexpr int kInitialRows = 12;

  explicit PhaseGridModel(QObject* parent = nullptr);

  // Replaces the records; the grid grows to hold them and keeps its rows
  // otherwise (the views keep their current row).
  void SetRecords(std::vector<PhaseRecord> records);
  // Empties every data cell, keeping the rows.
  void Clear() { SetRecords({}); }
  const std::vector<PhaseRecord>& Records() const { return records_; }
  // The record shown in `row`, or nothing for a blank row.
  const PhaseRecord* RecordAt(int row) const;

  // The text of a cell as the grid holds it.
  static std::string CellText(const PhaseRecord& record, int column);
  // Whether the screen's resolution calls for the long title "Group Code".
  void SetWideTitles(bool wide) { wide_titles_ = wide; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<PhaseRecord> records_;
  int rows_ = kInitialRows;
  bool wide_titles_ = false;
};

// Draws a cell: its background, then its text 1 pixel below the top at 120
// pixels per inch (3 otherwise), left-aligned at the left edge in the first
// three columns, trimmed and right-aligned 2 pixels inside the right edge in
// Hours and Dollars.
class PhaseGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // Where the text of a cell of `column` goes inside `cell`, and how it is
  // aligned there.
  static QRect TextRect(const QRect& cell, int column, int dpi);
  static Qt::Alignment TextAlignment(int column);
};

}  // namespace cv

#endif  // PHASES_PHASE_GRID_H
