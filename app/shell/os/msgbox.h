// System message boxes.
#pragma once

#include <string>

// Flag values in use (the Win32 MessageBox values).
namespace mb {
inline constexpr unsigned error = 0x10;        // OK, error icon
inline constexpr unsigned info = 0x40;         // OK, information icon
inline constexpr unsigned question = 0x44;     // Yes/No, information icon
inline constexpr unsigned warnTop = 0x50030;   // OK, warning icon, foreground, topmost
inline constexpr int idOk = 1;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;
}  // namespace mb

// Shows a message box with no owner window and blocks the calling thread until
// it is closed. Returns the button code (1 OK, 6 Yes, 7 No).
int msgBox(const std::string& text, const std::string& title, unsigned flags);
