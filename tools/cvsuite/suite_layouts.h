// Field positions of the suite's records, for the tools that write them.
//
// The catalogued layouts (client, case, fee, transaction description,
// run parameters, case address, calendar, general-ledger interface) come
// from the record layer's field lists, so there is one source for their
// positions. The files without a catalogue layout are written here as the
// suite stores them: the bill file, the code tables, the case descriptions,
// the system options, the billing terms, the employee file, the ledger
// control file, the workstation names and the list file.
//
// Positions are 1-based, as in every layout of the suite.
// DO NOT CHANGE positions or sizes: they describe the suite's stored files.
#ifndef TOOLS_CVSUITE_SUITE_LAYOUTS_H
#define TOOLS_CVSUITE_SUITE_LAYOUTS_H

#include "records/layout_fields.h"

namespace cv::suite {

// One field: 1-based position, size in bytes, decimals of a packed decimal.
struct Field {
  int position;
  int size;
  int decimals = 0;
  bool packed = false;
};

#define CVSUITE_FIELD(index, name, storage, position, size, decimals, display) \
  inline constexpr Field name{position, size, decimals,                        \
                              CVSUITE_IS_##storage};
#define CVSUITE_IS_Text false
#define CVSUITE_IS_Date false
#define CVSUITE_IS_PacDec true
#define CVSUITE_SKIP(...)

namespace client { CV_LAYOUT_CL(CVSUITE_FIELD) inline constexpr int kLength = 393; }
namespace matter { CV_LAYOUT_CA(CVSUITE_FIELD, CVSUITE_SKIP) inline constexpr int kLength = 439; }
namespace fee { CV_LAYOUT_FE(CVSUITE_FIELD) inline constexpr int kLength = 80; }
namespace trdesc { CV_LAYOUT_TD(CVSUITE_FIELD) inline constexpr int kLength = 91; }
// The run-parameter file's record is 262 bytes: the catalogue reads 261 of
// them, the record definition one more ("HeldNonBoth" at 262).
namespace params { CV_LAYOUT_RD(CVSUITE_FIELD) inline constexpr int kLength = 262; }
namespace caseaddr { CV_LAYOUT_AD(CVSUITE_FIELD) inline constexpr int kLength = 359; }
namespace calendar { CV_LAYOUT_DC(CVSUITE_FIELD) inline constexpr int kLength = 779; }
namespace glac { CV_LAYOUT_TI(CVSUITE_FIELD) inline constexpr int kLength = 127; }

#undef CVSUITE_FIELD
#undef CVSUITE_SKIP

// The case-to-date amounts of the case record: slot n lies at
// 187 + 6n (6 bytes) for slots 0-34 and at 397 + 5(n - 35) (5 bytes) for
// the three hour totals.
namespace matter {
inline constexpr Field Ctd(int slot) {
  return slot < 35 ? Field{187 + 6 * slot, 6, 2, true}
                   : Field{397 + 5 * (slot - 35), 5, 2, true};
}
inline constexpr int kCtdSlots = 38;
enum CtdSlot : int {
  kCtdActFees = 0, kCtdDirCost = 3, kCtdIndirectCost = 6,
  kCtdFeeBillings = 9, kCtdDcBillings = 10, kCtdIcBillings = 11,
  kCtdFcBillings = 12, kCtdStBillings = 13, kCtdRetBillings = 14,
  kCtdFeePayments = 15, kCtdDcPayments = 16, kCtdIcPayments = 17,
  kCtdFcPayments = 18, kCtdStPayments = 19, kCtdRetPayments = 20,
  kCtdFeeAdjustments = 21, kCtdRetTransfers = 32, kCtdFeeHours = 35,
};
}  // namespace matter

// Bill file (BI; also the history bill file), 86 bytes.
namespace bill {
inline constexpr int kLength = 86;
inline constexpr Field ClientCode{5, 7};
inline constexpr Field CaseSuffix{12, 7};
inline constexpr Field TrType{19, 1};
inline constexpr Field TrDate{20, 6};
inline constexpr Field CutDate{26, 6};
inline constexpr Field PHB{32, 1};
inline constexpr Field GroupCode{33, 2};
inline constexpr Field Fee{35, 6, 2, true};
inline constexpr Field DirCst{41, 6, 2, true};
inline constexpr Field IndCst{47, 6, 2, true};
inline constexpr Field FinChg{53, 6, 2, true};
inline constexpr Field SalesTax{59, 6, 2, true};
inline constexpr Field Ret{65, 6, 2, true};
inline constexpr Field Invoice{71, 8};
inline constexpr Field Sequence{79, 8};
// The six amounts in category order: fee, direct cost, indirect cost,
// finance charge, sales tax, retainer.
inline constexpr Field kAmounts[6] = {Fee, DirCst, IndCst, FinChg, SalesTax, Ret};
}  // namespace bill

// Code tables file (TB), 144 bytes.
namespace table {
inline constexpr int kLength = 144;
inline constexpr Field TypeCode{5, 1};
inline constexpr Field TransactionType{6, 1};
inline constexpr Field Code{7, 4};
inline constexpr Field StmtGroupFunction{11, 1};
inline constexpr Field Description{12, 120};
}  // namespace table

// Case description file (CD), 70 bytes. The record numbered "99" of a
// matter is its retainer reserve switch ("Y" in byte 21).
namespace casedesc {
inline constexpr int kLength = 70;
inline constexpr Field ClientCode{5, 7};
inline constexpr Field CaseSuffix{12, 7};
inline constexpr Field DescNum{19, 2};
inline constexpr Field Descr{21, 50};
}  // namespace casedesc

// System options file (SO), 504 bytes; the fields the programs read.
namespace sysop {
inline constexpr int kLength = 504;
inline constexpr Field PayOrder{5, 6};  // Payordfee ... PayordRET
inline constexpr Field PayOld{11, 1};
inline constexpr Field MatchAmt{12, 1};
inline constexpr Field CatXInv{13, 1};
inline constexpr Field DispOpen{14, 1};
inline constexpr Field DateFmt{23, 1};
inline constexpr Field FlagFut{24, 3};
inline constexpr Field FlagPast{27, 3};
inline constexpr Field ClCaAdd{33, 1};  // "y"/"n": billing log written
inline constexpr Field CaseID{34, 1};
inline constexpr Field HrsRnd{35, 1};
inline constexpr Field ClSalesTax{44, 1};
inline constexpr Field ClFinChg{45, 1};
inline constexpr Field UniqueCaseSuffix{46, 1};
inline constexpr Field ValFlags{54, 18};  // ValStmt ... ValCa3
inline constexpr Field ExcludeZero{369, 1};
}  // namespace sysop

// Billing terms file (SC, "TSC.ck"), 2404 bytes. Key 1 is bytes 5-8: the
// alternate bill format (3) and "2", or "###2" for the standard terms.
namespace terms {
inline constexpr int kLength = 2404;
inline constexpr Field Key{5, 4};
inline constexpr Field Description{9, 40};  // the terms' name, for people
inline constexpr Field TransferNarrative{86, 3};
inline constexpr Field FinanceRate{129, 5};
inline constexpr Field FinanceMinimum{134, 5};
inline constexpr Field FinanceDays{139, 3};
inline constexpr Field SalesTaxRate{152, 5};
inline constexpr Field CompoundFinance{1278, 1};
}  // namespace terms

// Employee file (EM, "YEmpl.cf"), 74 bytes. The billing generator reads the
// code (key 1) and the name at 12-46 (first name 15, last name 20).
namespace employee {
inline constexpr int kLength = 74;
inline constexpr Field Code{5, 4};
inline constexpr Field Initials{9, 3};
inline constexpr Field FirstName{12, 15};
inline constexpr Field LastName{27, 20};
inline constexpr Field OfficeCode{47, 2};
inline constexpr Field DeptCode{49, 2};
inline constexpr Field Kind{51, 1};  // A attorney, P paralegal, S staff
inline constexpr Field Rate{52, 4, 2, true};  // standard hourly rate
inline constexpr Field Active{56, 1};
}  // namespace employee

// General-ledger control file ("Gl.ck"), 154 bytes. The billing generator
// reads the record whose key (bytes 5-9) is "    B"; bytes 10-49 are its
// 40 switches.
namespace glcontrol {
inline constexpr int kLength = 154;
inline constexpr Field Key{5, 5};
inline constexpr Field Switches{10, 40};
inline constexpr Field Description{50, 40};
}  // namespace glcontrol

// Workstation names file ("WSName.CK", program folder), 56 bytes.
namespace wsname {
inline constexpr int kLength = 56;
inline constexpr Field Number{5, 2};
inline constexpr Field Name{7, 50};
}  // namespace wsname

// Billing list file (LI), 48 bytes.
namespace listfile {
inline constexpr int kLength = 48;
inline constexpr Field Identifier{5, 20};
inline constexpr Field BillDate{31, 6};
inline constexpr Field StartTranDate{37, 6};
inline constexpr Field EndTranDate{43, 6};
}  // namespace listfile

// Phase file ("Vellum.cf"), 33 bytes.
namespace phase {
inline constexpr int kLength = 33;
inline constexpr Field ClientCode{5, 7};
inline constexpr Field CaseSuffix{12, 7};
inline constexpr Field GroupCode{19, 2};
inline constexpr Field Hours{21, 5};
inline constexpr Field Dollars{26, 8};
}  // namespace phase

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_SUITE_LAYOUTS_H
