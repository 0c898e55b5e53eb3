// tests/unit/tray_tip_test.cpp: the tray tooltip text from the pause state, TrayIconDebug, the custom tooltip
// and the script's name, cut to 127 characters. Scripts cannot read the tooltip, so it is checked here.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/script_engine.h"
#include "host/tray_icon.h"

namespace {

TEST(TrayTip, FollowsPauseDebugAndCustomText) {
    const std::wstring paused = L"(暂停中) ";  // message 101
    struct {
        bool isPaused;
        bool debug;
        const wchar_t* customTip;
        std::wstring expected;
    } cases[] = {
        {false, false, L"", L"demo.kx3"},
        {true, false, L"", paused + L"demo.kx3"},
        {true, false, L"custom", L"custom"},  // a custom tooltip replaces the paused prefix too
        {false, true, L"", L"demo.kx3\nLine: $x = 1"},
        {true, true, L"custom", paused + L"demo.kx3\nLine: $x = 1"},  // debug ignores the custom tooltip
    };
    for (const auto& c : cases) {
        auto engine = std::make_unique<ScriptEngine>();
        engine->scriptName = L"demo.kx3";
        engine->loader.lines.Append(L"$x = 1", 1, 0);
        engine->currentLine = 1;
        engine->host.paused = c.isPaused;
        engine->options.trayIconDebug = c.debug;
        engine->host.tray.customTip = c.customTip;
        EXPECT_EQ(TrayTipText(*engine), c.expected)
            << c.isPaused << c.debug << testing::PrintToString(std::wstring(c.customTip));
    }
}

TEST(TrayTip, CutTo127Characters) {
    auto engine = std::make_unique<ScriptEngine>();
    engine->scriptName = std::wstring(200, L'n') + L".kx3";
    engine->options.trayIconDebug = true;  // an empty current line adds nothing
    EXPECT_EQ(TrayTipText(*engine), std::wstring(127, L'n'));
    engine->options.trayIconDebug = false;
    engine->host.tray.customTip = std::wstring(128, L'c');
    EXPECT_EQ(TrayTipText(*engine), std::wstring(127, L'c'));
}

}  // namespace
