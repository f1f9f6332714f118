// The window tests run on a private X server with a window manager, started here for the
// whole program and stopped at its end.
#include <gtk/gtk.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "display.h"

namespace guitest {
const VirtualDisplay* g_display = nullptr;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  guitest::VirtualDisplay display;
  guitest::g_display = &display;
  setenv("DISPLAY", display.name().c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the test display %s\n", display.name().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
