/*
 * Checks human_bytes against fixed texts: plain bytes below 1000, whole KB, then one decimal for
 * MB and GB. The unit is picked before rounding, so 999'999 gives "1000 KB" and not "1.0 MB".
 */
#include <gtest/gtest.h>

#include "update/human_bytes.h"

TEST(HumanBytes, UnitBoundariesAndTiesToEven) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1'000, "1 KB"},
      {1'500, "2 KB"},
      {2'500, "2 KB"},  // exact tie rounds to even
      {3'500, "4 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1.0 MB"},
      {1'250'000, "1.2 MB"},  // exact tie
      {1'350'000, "1.4 MB"},  // 1.35 is stored just above the tie
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'050'000'000, "1.1 GB"},
      {18'446'744'073'709'551'615ull, "18446744073.7 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::human_bytes(c.bytes), c.text) << c.bytes;
}
