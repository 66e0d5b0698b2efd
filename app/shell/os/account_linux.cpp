#include "os/account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string accountName() {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_name || !pw.pw_name[0])
    return "?";
  return pw.pw_name;
}

bool isAdministrator() { return geteuid() == 0; }
