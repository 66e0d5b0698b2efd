// The signed-in user account as support staff see it in log lines.
#pragma once

#include <string>

// The account's logon name (GetUserNameW, the passwd entry); "?" when unknown.
std::string accountName();

// Whether the process runs with administrator rights (IsUserAnAdmin, root).
bool isAdministrator();
