// Facts about the machine, the user and the running program, one
// implementation per platform (system_linux.cpp, system_win.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

// Prepares the platform's user-interface layer before any window or message
// box (GTK on Linux, COM single-threaded apartment on Windows).
void initPlatform(int& argc, char**& argv);

// Full path of the running executable, or nothing when it cannot be told.
std::optional<std::filesystem::path> executablePath();

// The user's roaming application-data folder (%APPDATA%, or
// $XDG_CONFIG_HOME / ~/.config). Empty when unknown.
std::filesystem::path roamingDataDir();

// The per-user folder for what an installed copy cannot keep beside its
// program ($XDG_DATA_HOME/ostrakit or ~/.local/share/ostrakit;
// %LOCALAPPDATA%\Ostrakit). Empty when unknown.
std::filesystem::path installedDataDir();

// The machine's stable identifier (MachineGuid, /etc/machine-id); empty when unreadable.
std::string machineGuid();

// The operating system's name for the start-up line ("未知系统" when unknown).
std::string systemName();

// A stable name of the signed-in user account (for the preferred port).
std::string userAccountName();

// How many processors this process may run on (its affinity; at least 1).
unsigned usableProcessors();

// Broken-down local time of `t`.
std::tm localTime(std::time_t t);

// Writes a line on the standard error stream (which a windowed process may not show).
void writeStderr(const std::string& line);
