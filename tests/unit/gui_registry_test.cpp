// tests/unit/gui_registry_test.cpp: control ids of the script's GUI: the first is 3, the lowest free id is
// reused, the table shrinks when the highest goes, and the id space ends at 65535.
#include <gtest/gtest.h>

#include <memory>

#include "engine/script_engine.h"
#include "gui/gui_internal.h"

namespace {

TEST(GuiRegistry, ControlIdsLowestFirstAndBounded) {
    auto engine = std::make_unique<ScriptEngine>();
    GuiManager& gui = Gui(*engine);
    EXPECT_EQ(AllocateControlId(gui, 0), 3);
    EXPECT_EQ(AllocateControlId(gui, 0), 4);
    EXPECT_EQ(AllocateControlId(gui, 0), 5);
    FreeControlId(gui, 4);
    EXPECT_EQ(gui.Control(4), nullptr);
    EXPECT_EQ(AllocateControlId(gui, 1), 4);  // the lowest free id comes back first
    EXPECT_EQ(gui.Control(4)->window, 1);
    FreeControlId(gui, 5);
    EXPECT_EQ(gui.highestId, 4);
    EXPECT_EQ(gui.controls.size(), 5u);
    FreeControlId(gui, 3);
    FreeControlId(gui, 4);
    EXPECT_EQ(gui.highestId, 2);
    EXPECT_EQ(gui.controls.size(), 3u);  // slots 0 to 2 stay
    for (int id = 3; id <= 65535; ++id) ASSERT_EQ(AllocateControlId(gui, 0), id);
    EXPECT_EQ(AllocateControlId(gui, 0), -1);  // the id space is exhausted
    FreeControlId(gui, 100);
    EXPECT_EQ(AllocateControlId(gui, 0), 100);
    EXPECT_EQ(FindGuiControl(gui, -1), nullptr);  // no control was created, so none is the last one
    FreeControlId(gui, 2);  // never a control: nothing happens
    EXPECT_EQ(gui.liveControls, 65533);
}

}  // namespace
