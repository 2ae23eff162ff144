// The bars the page's meter would draw of a level row.
#include "desktop/bridge/meter_bars.h"

#include <gtest/gtest.h>

#include <string>

namespace galvorue {
namespace {

MeterBars bars_of(std::initializer_list<int> first) {
  MeterBars bars;
  bars.fill(4);
  size_t i = 0;
  for (int b : first) bars[i++] = b;
  return bars;
}

TEST(MeterBars, DrawsEachLevelAsThePageDoes) {
  struct Case {
    std::string payload;
    MeterBars bars;
  };
  const Case cases[] = {
      // Clamped to 0..1, times 36, rounded, at least 4 px; past 16 levels nothing counts.
      {R"({"bins":[1.7,0.5,-0.3,0.1,0.2,0.3,0.4,0.6,0.7,0.8,0.9,1,0,0.05,0.125,0.99,0.5]})",
       {36, 18, 4, 4, 7, 11, 14, 22, 25, 29, 32, 36, 4, 4, 5, 36}},
      // Just either side of a half step.
      {R"({"bins":[0.1527,0.1250]})", bars_of({5, 5})},
      {R"({"bins":[0.1249]})", bars_of({4})},
      // Fewer levels than bars, and levels that are not numbers, draw silence.
      {R"({"bins":[0.5]})", bars_of({18})},
      {R"({"bins":["0.5",null,true,{"v":1},[1],0.5]})", bars_of({4, 4, 4, 4, 4, 18})},
  };
  for (const auto& c : cases) {
    auto bars = meter_bars(Json::parse(c.payload));
    ASSERT_TRUE(bars) << c.payload;
    EXPECT_EQ(*bars, c.bars) << c.payload;
  }
}

TEST(MeterBars, APayloadThatIsNotARowOfLevelsHasNoBars) {
  for (const char* payload : {R"(null)", R"([0.5])", R"({})", R"({"bins":[]})", R"({"bins":0.5})",
                              R"({"levels":[0.5]})", R"("bins")"}) {
    EXPECT_FALSE(meter_bars(Json::parse(payload))) << payload;
  }
}

}  // namespace
}  // namespace galvorue
