/*
 * Tests the lookup tables against the demo office's client and case files: joining names,
 * positioning by typed values, ranges and their counts, key orders, fields read as text, and
 * failures on bad table names. The fixture sets up four tables as the lookup names them, two over
 * each file under different keys, each on its own file number; case1_ looks up client names
 * through client1_. TearDown stops the record engine after every test.
 */
#include "lookup_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_office_for_test.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {
namespace {

TEST(LastCommaFirstTest, WhicheverNamesArePresent) {
  // Both names are trimmed, and the comma appears only when both are present.
  EXPECT_EQ(LookupTable::LastCommaFirst("  Abbott ", " Jessica  "), "Abbott, Jessica");
  EXPECT_EQ(LookupTable::LastCommaFirst("Abbott", "   "), "Abbott");
  EXPECT_EQ(LookupTable::LastCommaFirst("", "Jessica"), "Jessica");
  EXPECT_EQ(LookupTable::LastCommaFirst("", ""), "");
}

// The four tables over the small demo office, as the lookup names them.
class LookupTableTest : public test::DemoOfficeTest<LookupTableTest> {
 protected:
  void SetUp() override {
    const std::string data = office_->data();
    // The path uses backslashes; SetTableName turns them into slashes.
    client1_.SetTableName(data + "\\yclient.cf;RES:YCLIENT");
    client1_.SetKeyNumber(1);
    client2_.SetTableName(data + "\\yclient.cf;RES:YCLIENT");
    // Key 3 of the client file is the one the test below expects in last-name order.
    client2_.SetKeyNumber(3);
    case1_.SetTableName(data + "\\ycase.cf;RES:YCASE");
    case1_.SetKeyNumber(1);
    case1_.SetClientLookup(&client1_);
    case2_.SetTableName(data + "\\ycase.cf;RES:YCASE");
    case2_.SetKeyNumber(3);
  }
  // The engine stops after every test, so each test opens its tables afresh.
  void TearDown() override { StopRecordEngine(); }

  // The values of `field` over the whole range, in order.
  static std::vector<std::string> Column(LookupTable& table, const std::string& field) {
    std::vector<std::string> values;
    // Column starts from First, so it moves the table and leaves it at the end of its range.
    for (bool ok = table.First(); ok; ok = table.Next()) values.push_back(table.FieldText(field));
    return values;
  }

  // Distinct file numbers keep each table's handles, and its second handles at +100 and +150,
  // apart.
  LookupTable client1_{"Client1_", 40};
  LookupTable client2_{"Client2_", 41};
  LookupTable case1_{"Case1_", 42};
  LookupTable case2_{"Case2_", 43};
};

TEST_F(LookupTableTest, ClientsByCodeAndByName) {
  client1_.Open();
  ASSERT_FALSE(client1_.Eof());
  EXPECT_EQ(client1_.FieldText("Client Code"), "AALT001");
  // The nearest client after what was typed.
  ASSERT_TRUE(client1_.FindNearest({"AB"}));
  EXPECT_EQ(client1_.FieldText("Client Code"), "ABBO001");
  EXPECT_EQ(client1_.FieldText("LastCommaFirst"), "Abbott, Jessica");
  EXPECT_EQ(client1_.FieldText("No Such Field"), "");

  client2_.Open();
  ASSERT_TRUE(client2_.FindNearest({"Abbott"}));
  EXPECT_EQ(client2_.FieldText("LastCommaFirst"), "Abbott, Jessica");
  const std::vector<std::string> names = Column(client2_, "Client Last Name");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "the name order";
  // Without a range, both keys count the whole file, so the counts agree.
  EXPECT_EQ(client2_.RecordCount(), client1_.RecordCount());
}

TEST_F(LookupTableTest, AClientsCasesInNumericAndAlphabeticalOrder) {
  client1_.Open();
  case1_.Open();
  // The blank-padded second value and "ZZZZZZZ" bound every case suffix of this one client.
  case1_.SetRange({"DAVI001", ""}, {"DAVI001", "ZZZZZZZ"});
  EXPECT_EQ(case1_.RecordCount(), 3);
  EXPECT_EQ(Column(case1_, "LeftJustCaseSuffix"), (std::vector<std::string>{"1", "2", "10"}));
  ASSERT_TRUE(client1_.FindNearest({"DAVI001"}));
  const std::string client_name = client1_.FieldText("LastCommaFirst");
  ASSERT_TRUE(case1_.First());
  EXPECT_EQ(case1_.FieldText("ClientName"), client_name);
  EXPECT_FALSE(client_name.empty());

  case1_.SetKeyNumber(4);
  case1_.SetRange({"DAVI001", ""}, {"DAVI001", "ZZZZZZZ"});
  // Under key 4 the same three cases come in a different order.
  EXPECT_EQ(Column(case1_, "LeftJustCaseSuffix"), (std::vector<std::string>{"1", "10", "2"}));
  // A position outside the range finds nothing; without the range it does.
  EXPECT_FALSE(case1_.FindNearest({"ZZZ"}));
  case1_.CancelRange();
  // With the range gone the same file answers a two-part key.
  EXPECT_TRUE(case1_.FindNearest({"DAVI001", "2"}));
  EXPECT_EQ(case1_.FieldText("LeftJustCaseSuffix"), "2");
}

TEST_F(LookupTableTest, AlternateIdentifiersLeaveOutBlankOnes) {
  case2_.Open();
  // A start key of blanks then "0" sorts above an all-blank identifier, which keeps blank
  // identifiers out of the range.
  case2_.SetRange({"                   0"}, {"zzzzzzzzzzzzzzzzzzzz"});
  const std::vector<std::string> ids = Column(case2_, "Alternate ID");
  ASSERT_FALSE(ids.empty());
  for (const std::string& id : ids) EXPECT_FALSE(id.empty());
  // The counted range matches the walk.
  EXPECT_EQ(static_cast<int64_t>(ids.size()), case2_.RecordCount());

  // Another table of the same file stands on the same case.
  case1_.Open();
  ASSERT_TRUE(case2_.First());
  case1_.GotoCurrent(case2_);
  EXPECT_EQ(case1_.FieldText("Alternate ID"), case2_.FieldText("Alternate ID"));
  EXPECT_EQ(case1_.FieldText("Client Code"), case2_.FieldText("Client Code"));
  case2_.Refresh();
  // Refresh reads the first record again, so its identifier is the first of the column.
  EXPECT_EQ(case2_.FieldText("Alternate ID"), ids.front());
}

TEST_F(LookupTableTest, NumbersAsTextAndBadNames) {
  client1_.Open();
  ASSERT_TRUE(client1_.FindNearest({"ACOS001"}));
  const std::string threshold = client1_.FieldText("Threshhold");
  EXPECT_FALSE(threshold.empty());
  // A decimal field prints as digits with an optional sign and point.
  EXPECT_EQ(threshold.find_first_not_of("-0123456789."), std::string::npos) << threshold;
  LookupTable bad("Bad_", 44);
  EXPECT_THROW(bad.SetTableName(office_->data() + "\\ycase.cf;RES:NOSUCH"), Abort);
  // A name without ";RES:" is refused.
  EXPECT_THROW(bad.SetTableName(office_->data() + "\\ycase.cf"), Abort);
  // The failed SetTableName left the table without a definition, so Open raises.
  EXPECT_THROW(bad.Open(), Abort);
}

}  // namespace
}  // namespace cv
