/*
 * Runs gpu_drawing_unavailable over a table of device folders and Mesa settings. For each row the
 * loop builds the folder in a temporary directory, passes its path and the setting to the
 * function, and compares the answer with the row's last field. The setting goes in as an argument,
 * so the test process's own environment is not changed.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kavrel::platform {
namespace {

// A device folder as the kernel fills it (files stand in for the device nodes: only the names
// count), and LIBGL_ALWAYS_SOFTWARE as Mesa reads it.
TEST(GpuDrawing, UnavailableWithoutRenderNodeOrWhenMesaIsToldToDrawInSoftware) {
  struct Case {
    const char* what;
    // False leaves the dri directory uncreated, a different input from a directory without
    // entries; devices is then ignored.
    bool folder;
    std::vector<std::string> devices;
    // Null stands for a variable that is not set.
    const char* always_software;
    bool unavailable;
  };
  const std::vector<Case> cases = {
      {"a GPU's card and render node", true, {"card0", "renderD128"}, nullptr, false},
      {"two GPUs", true, {"card0", "card1", "renderD128", "renderD129"}, nullptr, false},
      {"a render node only (no display on it)", true, {"renderD128"}, nullptr, false},
      {"no device folder (container, virtual display)", false, {}, nullptr, true},
      {"an empty device folder", true, {}, nullptr, true},
      {"a display card without render node (firmware frame buffer)",
       true,
       {"card0"},
       nullptr,
       true},
      {"a look-alike name", true, {"card0", "by-path", "render"}, nullptr, true},
      {"GPU, Mesa told to draw in software: 1", true, {"renderD128"}, "1", true},
      {"GPU, Mesa told to draw in software: TRUE", true, {"renderD128"}, "TRUE", true},
      {"GPU, Mesa told to draw in software: yes", true, {"renderD128"}, "yes", true},
      {"GPU, Mesa told to draw in software: Y", true, {"renderD128"}, "Y", true},
      {"GPU, variable off: 0", true, {"renderD128"}, "0", false},
      {"GPU, variable off: false", true, {"renderD128"}, "false", false},
      {"GPU, variable empty", true, {"renderD128"}, "", false},
      {"GPU, a value Mesa does not read as true", true, {"renderD128"}, "2", false},
  };
  for (const Case& c : cases) {
    // A new root for each row, so nodes written for one row cannot be found by the next.
    test::TempDir root;
    const auto dri = root / "dri";
    if (c.folder) {
      std::filesystem::create_directory(dri);
      for (const auto& name : c.devices) root.write_file("dri/" + name, "");
    }
    // The row's text goes into the failure message, because a failure in this loop reports the
    // same source line whichever row caused it.
    EXPECT_EQ(gpu_drawing_unavailable(dri, c.always_software), c.unavailable) << c.what;
  }
}

}  // namespace
}  // namespace kavrel::platform
