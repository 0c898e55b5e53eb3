// automation/mouse.h: mouse buttons by name (also for CONTROLCLICK) and button events at the cursor.
#pragma once
#include <string_view>

enum class MouseButton { Left, Right, Middle, X1, X2 };

// "" and "LEFT", "RIGHT", "MIDDLE", "MAIN"/"PRIMARY" and "MENU"/"SECONDARY" (these two follow the user's
// SwapMouseButtons setting), without regard to case. False for any other name.
bool ParseMouseButton(std::wstring_view name, MouseButton& button);
// Presses or releases a button where the cursor is, through the system input stream.
void MouseButtonInput(MouseButton button, bool down);
