// Field lists of the layout catalogue, one list macro per layout.
//
// F(index, name, storage, position, size, decimals, display kind)
// C(index, position, size, decimals): a case-to-date amount ("CTD").
// Storage is Text, Date or PacDec. Positions are 1-based.
//
// DO NOT CHANGE positions or sizes: they describe the suite's stored records.
#ifndef RECORDS_LAYOUT_FIELDS_H
#define RECORDS_LAYOUT_FIELDS_H

// Client file (CL), 393 bytes.
#define CV_LAYOUT_CL(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, Code, Text, 5, 7, 0, 1)                  \
  F(2, CapLastName, Text, 12, 6, 0, 1)          \
  F(3, FirstName, Text, 18, 30, 0, 1)           \
  F(4, LastName, Text, 48, 40, 0, 1)            \
  F(5, SecondNameLine, Text, 88, 60, 0, 1)      \
  F(6, AddLine1, Text, 148, 60, 0, 1)           \
  F(7, AddLine2, Text, 208, 60, 0, 1)           \
  F(8, City, Text, 268, 30, 0, 1)               \
  F(9, StateZip, Text, 298, 30, 0, 1)           \
  F(10, Phone1, Text, 328, 20, 0, 1)            \
  F(11, Phone2, Text, 348, 20, 0, 1)            \
  F(12, OfficeCode, Text, 368, 2, 0, 1)         \
  F(13, CCACode, Text, 370, 4, 0, 1)            \
  F(14, Type1Code, Text, 374, 2, 0, 1)          \
  F(15, Type2Code, Text, 376, 2, 0, 1)          \
  F(16, BillRateCode, Text, 378, 2, 0, 1)       \
  F(17, SalesTax, Text, 380, 1, 0, 1)           \
  F(18, FinanceCharge, Text, 381, 1, 0, 1)      \
  F(19, AltBillFmtCode, Text, 382, 3, 0, 1)     \
  F(20, Active, Text, 385, 1, 0, 5)             \
  F(21, Unassigned, Text, 386, 5, 0, 5)         \
  F(22, Threshhold, PacDec, 391, 3, 0, 4)

// Case file (CA), 439 bytes.
#define CV_LAYOUT_CA(F, C)                      \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ClientCode, Text, 5, 7, 0, 1)            \
  F(2, CaseSuffix, Text, 12, 7, 0, 1)           \
  F(3, AltID, Text, 19, 20, 0, 1)               \
  F(4, AltFmt, Text, 39, 3, 0, 1)               \
  F(5, DescLine1, Text, 42, 50, 0, 1)           \
  F(6, RespAtty1, Text, 92, 4, 0, 1)            \
  F(7, RespAtty2, Text, 96, 4, 0, 1)            \
  F(8, RespAtty3, Text, 100, 4, 0, 1)           \
  F(9, DeptCode, Text, 104, 2, 0, 1)            \
  F(10, Type1Code, Text, 106, 2, 0, 1)          \
  F(11, Type2Code, Text, 108, 2, 0, 1)          \
  F(12, Type3Code, Text, 110, 2, 0, 1)          \
  F(13, SalesTax, Text, 112, 1, 0, 1)           \
  F(14, FinanceCharge, Text, 113, 1, 0, 1)      \
  F(15, MsgCode, Text, 114, 2, 0, 1)            \
  F(16, FeeBCC, Text, 116, 1, 0, 1)             \
  F(17, CostBCC, Text, 117, 1, 0, 1)            \
  F(18, Status1, Text, 118, 1, 0, 1)            \
  F(19, Status2, Text, 119, 1, 0, 1)            \
  F(20, BillRateCode, Text, 120, 2, 0, 1)       \
  F(21, RTCode, Text, 122, 1, 0, 1)             \
  F(22, LeftJustCaseSfx, Text, 123, 7, 0, 1)    \
  F(23, First10LastName, Text, 130, 10, 0, 1)   \
  F(24, CCACode, Text, 140, 4, 0, 1)            \
  F(25, Threshhold, PacDec, 144, 3, 0, 4)       \
  F(26, FeeBudget, PacDec, 147, 6, 2, 4)        \
  F(27, CostBudget, PacDec, 153, 6, 2, 4)       \
  F(28, RetainerMin, PacDec, 159, 4, 0, 4)      \
  F(29, DateOpened, Date, 163, 6, 0, 0)         \
  F(30, DateLastUpdate, Date, 169, 6, 0, 0)     \
  F(31, DateLastPmt, Date, 175, 6, 0, 0)        \
  F(32, DateClosed, Date, 181, 6, 0, 0)         \
  C(33, 187, 6, 2)                              \
  C(34, 193, 6, 2)                              \
  C(35, 199, 6, 2)                              \
  C(36, 205, 6, 2)                              \
  C(37, 211, 6, 2)                              \
  C(38, 217, 6, 2)                              \
  C(39, 223, 6, 2)                              \
  C(40, 229, 6, 2)                              \
  C(41, 235, 6, 2)                              \
  C(42, 241, 6, 2)                              \
  C(43, 247, 6, 2)                              \
  C(44, 253, 6, 2)                              \
  C(45, 259, 6, 2)                              \
  C(46, 265, 6, 2)                              \
  C(47, 271, 6, 2)                              \
  C(48, 277, 6, 2)                              \
  C(49, 283, 6, 2)                              \
  C(50, 289, 6, 2)                              \
  C(51, 295, 6, 2)                              \
  C(52, 301, 6, 2)                              \
  F(53, CTDRetPmts, PacDec, 307, 6, 2, 4)       \
  C(54, 313, 6, 2)                              \
  C(55, 319, 6, 2)                              \
  C(56, 325, 6, 2)                              \
  C(57, 331, 6, 2)                              \
  C(58, 337, 6, 2)                              \
  C(59, 343, 6, 2)                              \
  C(60, 349, 6, 2)                              \
  C(61, 355, 6, 2)                              \
  C(62, 361, 6, 2)                              \
  C(63, 367, 6, 2)                              \
  C(64, 373, 6, 2)                              \
  F(65, CTDRetTrans, PacDec, 379, 6, 2, 4)      \
  C(66, 385, 6, 2)                              \
  C(67, 391, 6, 2)                              \
  C(68, 397, 5, 2)                              \
  C(69, 402, 5, 2)                              \
  C(70, 407, 5, 2)                              \
  F(71, LeftCaseClient, Text, 412, 14, 0, 1)    \
  F(72, RightCaseClient, Text, 426, 14, 0, 1)

// Fee file (FE) and history fee file (HF), 80 bytes.
#define CV_LAYOUT_FE(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ClientCode, Text, 5, 7, 0, 1)            \
  F(2, CaseSuffix, Text, 12, 7, 0, 1)           \
  F(3, TrType, Text, 19, 1, 0, 1)               \
  F(4, TrDate, Date, 20, 6, 0, 0)               \
  F(5, SubType, Text, 26, 1, 0, 1)              \
  F(6, ActEmp, Text, 27, 4, 0, 1)               \
  F(7, EntryDate, Date, 31, 6, 0, 0)            \
  F(8, HNDR, Text, 37, 1, 0, 1)                 \
  F(9, GroupCode, Text, 38, 2, 0, 1)            \
  F(10, FixedFee, Text, 40, 1, 0, 1)            \
  F(11, ActHrs, PacDec, 41, 4, 2, 4)            \
  F(12, ActAmt, PacDec, 45, 6, 2, 4)            \
  F(13, BilEmp, Text, 51, 4, 0, 1)              \
  F(14, BilHrs, PacDec, 55, 4, 2, 4)            \
  F(15, BilAmt, PacDec, 59, 6, 2, 4)            \
  F(16, Invoice, Text, 65, 8, 0, 1)             \
  F(17, Sequence, Text, 73, 8, 0, 1)

// Transaction description file (TD), 91 bytes.
#define CV_LAYOUT_TD(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, SequenceNumber, Text, 5, 8, 0, 5)        \
  F(2, SequenceSuffix, Text, 13, 1, 0, 5)       \
  F(3, Description, Text, 14, 78, 0, 5)

// Run-parameter file (RD), 261 bytes.
#define CV_LAYOUT_RD(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ReportCode, Text, 5, 2, 0, 5)            \
  F(2, RangeOrList, Text, 7, 1, 0, 5)           \
  F(3, FileNumberPP, Text, 8, 3, 0, 5)          \
  F(4, PrinterNum, Text, 11, 2, 0, 5)           \
  F(5, PrinterName, Text, 13, 30, 0, 5)         \
  F(6, PrintFileName, Text, 43, 42, 0, 5)       \
  F(7, PrintFileNameS, Text, 85, 42, 0, 5)      \
  F(8, PrintSize, Text, 127, 1, 0, 5)           \
  F(9, PageLength, Text, 128, 3, 0, 5)          \
  F(10, ProdStatus, Text, 131, 1, 0, 5)         \
  F(11, Sort, Text, 132, 1, 0, 5)               \
  F(12, Ra1, Text, 133, 4, 0, 5)                \
  F(13, CCA, Text, 137, 4, 0, 5)                \
  F(14, BeginID, Text, 141, 20, 0, 5)           \
  F(15, EndingID, Text, 161, 20, 0, 5)          \
  F(16, StartTranDate, Date, 181, 6, 0, 5)      \
  F(17, EndTranDate, Date, 187, 6, 0, 5)        \
  F(18, BCC, Text, 193, 12, 0, 5)               \
  F(19, StatusCodes, Text, 205, 6, 0, 5)        \
  F(20, MinWipDollars, Text, 211, 6, 0, 5)      \
  F(21, MinWipAge, Text, 217, 3, 0, 5)          \
  F(22, CurrHistBoth, Text, 220, 1, 0, 5)       \
  F(23, UnbillOnly, Text, 221, 1, 0, 5)         \
  F(24, StartBillDate, Date, 222, 6, 0, 5)      \
  F(25, EndBillDate, Date, 228, 6, 0, 5)        \
  F(26, StartInvNum, Text, 234, 8, 0, 5)        \
  F(27, EndInvNum, Text, 242, 8, 0, 5)          \
  F(28, MinArDollars, Text, 250, 6, 0, 5)       \
  F(29, MinArAge, Text, 256, 3, 0, 5)           \
  F(30, RemindOnly, Text, 259, 1, 0, 5)         \
  F(31, SepMergeInv, Text, 260, 1, 0, 5)        \
  F(32, HeldNonBoth, Text, 261, 1, 0, 5)

// Case address file (AD), 359 bytes.
#define CV_LAYOUT_AD(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, Code, Text, 5, 14, 0, 1)                 \
  F(2, AddressType, Text, 19, 1, 0, 1)          \
  F(3, FullName, Text, 20, 60, 0, 1)            \
  F(4, SecondNameLine, Text, 80, 60, 0, 1)      \
  F(5, AddLine1, Text, 140, 60, 0, 1)           \
  F(6, AddLine2, Text, 200, 60, 0, 1)           \
  F(7, City, Text, 260, 30, 0, 1)               \
  F(8, StateZip, Text, 290, 30, 0, 1)           \
  F(9, Phone1, Text, 320, 20, 0, 1)             \
  F(10, Phone2, Text, 340, 20, 0, 1)

// Calendar file (DC), 779 bytes.
#define CV_LAYOUT_DC(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, Client, Text, 5, 7, 0, 5)                \
  F(2, Case, Text, 12, 7, 0, 5)                 \
  F(3, Atty, Text, 19, 4, 0, 5)                 \
  F(4, Date, Date, 23, 6, 0, 5)                 \
  F(5, Time, Text, 29, 4, 0, 5)                 \
  F(6, JoinPrefix, Text, 33, 8, 0, 5)           \
  F(7, JoinSuffix, Text, 41, 5, 0, 5)           \
  F(8, ItemCode1, Text, 46, 2, 0, 5)            \
  F(9, ItemCode2, Text, 48, 2, 0, 5)            \
  F(10, PlaceCode, Text, 50, 2, 0, 5)           \
  F(11, LastEntry, Date, 52, 6, 0, 5)           \
  F(12, ItemDesc, Text, 58, 492, 0, 5)          \
  F(13, PlaceName, Text, 550, 60, 0, 5)         \
  F(14, ItemNote, Text, 610, 60, 0, 5)          \
  F(15, OppAtty, Text, 670, 60, 0, 5)           \
  F(16, Time2, Text, 730, 4, 0, 5)              \
  F(17, Unused, Text, 734, 46, 0, 5)

// General-ledger interface file (TI), 127 bytes.
#define CV_LAYOUT_TI(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, Client, Text, 5, 7, 0, 5)                \
  F(2, Case, Text, 12, 7, 0, 5)                 \
  F(3, Type, Text, 19, 1, 0, 5)                 \
  F(4, Date, Date, 20, 6, 0, 5)                 \
  F(5, SubType, Text, 26, 1, 0, 5)              \
  F(6, ActEmp, Text, 27, 4, 0, 5)               \
  F(7, EntryDate, Date, 31, 6, 0, 5)            \
  F(8, HNDR, Text, 37, 1, 0, 5)                 \
  F(9, Group, Text, 38, 2, 0, 5)                \
  F(10, OtherCode, Text, 40, 1, 0, 5)           \
  F(11, ActHrs, PacDec, 41, 4, 2, 5)            \
  F(12, ActAmt, PacDec, 45, 6, 2, 5)            \
  F(13, BilEmp, Text, 51, 4, 0, 5)              \
  F(14, BilHrs, PacDec, 55, 4, 2, 5)            \
  F(15, BilAmt, PacDec, 59, 6, 2, 5)            \
  F(16, Fees, PacDec, 65, 6, 2, 5)              \
  F(17, DirCsts, PacDec, 71, 6, 2, 5)           \
  F(18, IndCsts, PacDec, 77, 6, 2, 5)           \
  F(19, FinChg, PacDec, 83, 6, 2, 5)            \
  F(20, SalesTax, PacDec, 89, 6, 2, 5)          \
  F(21, Retainer, PacDec, 95, 6, 2, 5)          \
  F(22, Invoice, Text, 101, 8, 0, 5)            \
  F(23, Sequence, Text, 109, 8, 0, 5)           \
  F(24, UnAssigned, Text, 117, 11, 0, 5)

// Code TA, 127 bytes; its amounts are declared without decimals.
#define CV_LAYOUT_TA(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, Audit, Text, 5, 1, 0, 5)                 \
  F(2, Type, Text, 6, 1, 0, 5)                  \
  F(3, Client, Text, 7, 7, 0, 5)                \
  F(4, Case, Text, 14, 7, 0, 5)                 \
  F(5, Date, Date, 21, 6, 0, 5)                 \
  F(6, SubType, Text, 27, 1, 0, 5)              \
  F(7, ActEmp, Text, 28, 4, 0, 5)               \
  F(8, EntryDate, Date, 32, 6, 0, 5)            \
  F(9, HNDR, Text, 38, 1, 0, 5)                 \
  F(10, Group, Text, 39, 2, 0, 5)               \
  F(11, FForPHB, Text, 41, 1, 0, 5)             \
  F(12, ActHrs, PacDec, 42, 4, 0, 5)            \
  F(13, ActAmt, PacDec, 46, 6, 0, 5)            \
  F(14, BilEmp, Text, 52, 4, 0, 5)              \
  F(15, BilHrs, PacDec, 56, 4, 0, 5)            \
  F(16, BilAmt, PacDec, 60, 6, 0, 5)            \
  F(17, Fees, PacDec, 66, 6, 0, 5)              \
  F(18, DirCsts, PacDec, 72, 6, 0, 5)           \
  F(19, IndCsts, PacDec, 78, 6, 0, 5)           \
  F(20, FinChg, PacDec, 84, 6, 0, 5)            \
  F(21, SalesTax, PacDec, 90, 6, 0, 5)          \
  F(22, Retainer, PacDec, 96, 6, 0, 5)          \
  F(23, Invoice, Text, 102, 8, 0, 5)            \
  F(24, Sequence, Text, 110, 8, 0, 5)           \
  F(25, UnAssigned, Text, 118, 10, 0, 5)

// Key-only file (DI): the 8-byte key, no record buffer.
#define CV_LAYOUT_DI(F)                         \
  F(0, KeyOnly, Text, 1, 8, 0, 5)

// Code MC, 75 bytes. MultiRange and RangeStart share byte 32;
// FinDateRangeEnd (22-27) overlaps ColumnWidth (25-27).
#define CV_LAYOUT_MC(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ReportNumber, Text, 5, 3, 0, 5)          \
  F(2, FieldCode, Text, 8, 3, 0, 5)             \
  F(3, RangeDataType, Text, 11, 1, 0, 5)        \
  F(4, Column, Text, 12, 2, 0, 5)               \
  F(5, Row, Text, 14, 2, 0, 5)                  \
  F(6, FinDateRangeStart, Text, 16, 6, 0, 5)    \
  F(7, FinDateRangeEnd, Text, 22, 6, 0, 5)      \
  F(8, ColumnWidth, Text, 25, 3, 0, 5)          \
  F(9, PerCent, Text, 28, 1, 0, 5)              \
  F(10, SortOrder, Text, 29, 1, 0, 5)           \
  F(11, SortType, Text, 30, 1, 0, 5)            \
  F(12, RangeType, Text, 31, 1, 0, 5)           \
  F(13, MultiRange, Text, 32, 1, 0, 5)          \
  F(14, RangeStart, Text, 32, 20, 0, 5)         \
  F(15, RangeEnd, Text, 52, 20, 0, 5)

// Code MT, 71 bytes. MultiRange and RangeStart share byte 21.
#define CV_LAYOUT_MT(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ReportNumber, Text, 5, 3, 0, 5)          \
  F(2, FieldCode, Text, 8, 3, 0, 5)             \
  F(3, RangeDataType, Text, 11, 1, 0, 5)        \
  F(4, Column, Text, 12, 2, 0, 5)               \
  F(5, Width, Text, 14, 2, 0, 5)                \
  F(6, Lines, Text, 16, 2, 0, 5)                \
  F(7, SortOrder, Text, 18, 1, 0, 5)            \
  F(8, SortType, Text, 19, 1, 0, 5)             \
  F(9, RangeType, Text, 20, 1, 0, 5)            \
  F(10, MultiRange, Text, 21, 1, 0, 5)          \
  F(11, RangeStart, Text, 21, 20, 0, 5)         \
  F(12, RangeEnd, Text, 41, 20, 0, 5)

// Code MR, 89 bytes. MultiRange and RangeStart share byte 46;
// TransDateRangeEnd (24-29) overlaps ColumnWidth (27-29).
#define CV_LAYOUT_MR(F)                         \
  F(0, Auto, Text, 1, 4, 0, 5)                  \
  F(1, ReportNumber, Text, 5, 3, 0, 5)          \
  F(2, FieldCode, Text, 8, 3, 0, 5)             \
  F(3, RangeDataType, Text, 11, 1, 0, 5)        \
  F(4, Column, Text, 12, 2, 0, 5)               \
  F(5, Row, Text, 14, 2, 0, 5)                  \
  F(6, RangeWidth, Text, 16, 2, 0, 5)           \
  F(7, TransDateRangeStart, Text, 18, 6, 0, 5)  \
  F(8, TransDateRangeEnd, Text, 24, 6, 0, 5)    \
  F(9, ColumnWidth, Text, 27, 3, 0, 5)          \
  F(10, BillDateRangeStart, Text, 30, 6, 0, 5)  \
  F(11, BillDateRangeEnd, Text, 36, 6, 0, 5)    \
  F(12, PerCent, Text, 42, 1, 0, 5)             \
  F(13, SortOrder, Text, 43, 1, 0, 5)           \
  F(14, SortType, Text, 44, 1, 0, 5)            \
  F(15, RangeType, Text, 45, 1, 0, 5)           \
  F(16, MultiRange, Text, 46, 1, 0, 5)          \
  F(17, RangeStart, Text, 46, 20, 0, 5)         \
  F(18, RangeEnd, Text, 66, 20, 0, 5)

#endif  // RECORDS_LAYOUT_FIELDS_H
