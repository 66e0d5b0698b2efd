#include "local/shortcut.h"

#include <exception>

#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/paths.h"
#include "os/system.h"

void ensureDesktopShortcutWith(const shortcutSeams& s) {
  try {
    const auto exe = s.exePath();
    if (!exe) return;
    const auto desktop = s.desktopDir();
    if (!desktop) {
      s.log("快捷方式: 未找到桌面目录, 跳过");
      return;
    }
    const auto link = *desktop / pathFromText(s.fileName);
    if (const auto target = s.lnkTarget(link); target && s.sameExecutable(*target, *exe)) return;
    if (const auto err = s.writeShortcut(link, *exe)) {
      s.log("快捷方式: 创建失败 " + quoteText(pathText(link)) + " 错误=" + *err);
      return;
    }
    s.log("快捷方式: 已创建 " + quoteText(pathText(link)) + " → " + pathText(*exe));
  } catch (const std::exception& e) {
    s.log(std::string("快捷方式: 异常 ") + e.what());
  } catch (...) {
    s.log("快捷方式: 异常 unknown error");
  }
}

void ensureDesktopShortcut() {
  shortcutSeams s;
  s.exePath = [] { return executablePath(); };
  s.desktopDir = desktopDir;
  s.lnkTarget = lnkTarget;
  s.writeShortcut = writeShortcut;
  s.sameExecutable = sameExecutable;
  s.log = [](const std::string& line) { dlogLine(line); };
  s.fileName = shortcutFileName;
  ensureDesktopShortcutWith(s);
}
