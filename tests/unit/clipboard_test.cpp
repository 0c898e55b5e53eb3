// tests/unit/clipboard_test.cpp: CLIPGET with a dropped-file list on the clipboard (what a file manager puts
// there when files are copied), which scripts cannot place themselves: full paths one per line, @extended 1.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "engine/builtins.h"
#include "engine/script_engine.h"

namespace {

bool PutFileList(const std::wstring& namesWithNuls) {
    const size_t bytes = sizeof(DROPFILES) + (namesWithNuls.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return false;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    namesWithNuls.copy(reinterpret_cast<wchar_t*>(drop + 1), namesWithNuls.size());
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const bool set = SetClipboardData(CF_HDROP, block) != nullptr;
    CloseClipboard();
    return set;
}

TEST(ClipGet, JoinsDroppedFilesByLineFeeds) {
    std::wstring names = L"C:\\one.txt";
    names += L'\0';
    names += L"C:\\two words\\文件.txt";
    names += L'\0';
    ASSERT_TRUE(PutFileList(names));
    auto engine = std::make_unique<ScriptEngine>();
    ArgumentList args;
    Variant result;
    ASSERT_EQ(BuiltinAt(FindBuiltin(L"CLIPGET")).handler(*engine, args, result), kBuiltinDone);
    EXPECT_EQ(std::wstring(result.ToTextView()), L"C:\\one.txt\nC:\\two words\\文件.txt");
    EXPECT_EQ(engine->Frame().errorValue, 0);
    EXPECT_EQ(engine->Frame().extendedValue, 1);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

}  // namespace
