#include "value_index.h"

#include <deque>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace cvengine {
namespace {

TEST(ValueIndexTest, AgreesWithAMapThroughGrowthAndRemovals) {
  // Few distinct values, so that sets, overwrites, removals and the moves
  // that close the gaps they leave all happen often, in tables large and
  // small.
  for (int distinct : {5, 300, 20000}) {
    SCOPED_TRACE(distinct);
    std::mt19937 rng(static_cast<unsigned>(distinct));
    std::deque<std::string> kept;  // the bytes the views point at
    std::map<std::string, uint32_t> model;
    ValueIndex index;
    for (int step = 0; step < 60000; ++step) {
      kept.push_back("v" + std::to_string(rng() % static_cast<unsigned>(distinct)));
      const std::string& value = kept.back();
      uint32_t pos = rng();
      switch (rng() % 3) {
        case 0:
          index.Set(value, pos);
          model[value] = pos;
          break;
        case 1:
          index.Erase(value);
          model.erase(value);
          break;
        case 2: {
          uint32_t found = 0;
          auto it = model.find(value);
          ASSERT_EQ(index.Find(value, &found), it != model.end()) << value;
          if (it != model.end()) {
            ASSERT_EQ(found, it->second) << value;
          }
          break;
        }
      }
    }
    for (const auto& [value, pos] : model) {
      uint32_t found = 0;
      ASSERT_TRUE(index.Find(value, &found)) << value;
      EXPECT_EQ(found, pos);
    }
    EXPECT_EQ(index.empty(), model.empty());
  }
}

}  // namespace
}  // namespace cvengine
