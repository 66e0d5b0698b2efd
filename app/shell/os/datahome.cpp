#include "os/datahome.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "os/paths.h"
#include "os/system.h"

std::filesystem::path packageMarker(const std::filesystem::path& programDir) {
  return programDir.parent_path() / "share" / "ostrakit" / "package-managed";
}

bool folderWritable(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return false;
  const auto probe = dir / (".ostrakit-write-test-" + std::to_string(std::random_device{}()));
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    ok = out.good() && (out << 'x').good();
  }
  std::filesystem::remove(probe, ec);
  return ok;
}

dataHomeChoice chooseDataHome(const std::optional<std::filesystem::path>& programDir,
                              const std::filesystem::path& perUserDir,
                              const std::function<bool(const std::filesystem::path&)>& isPackaged,
                              const std::function<bool(const std::filesystem::path&)>& writable) {
  dataHomeChoice c;
  if (!programDir) return c;
  c.packaged = isPackaged(*programDir);
  if ((!c.packaged && writable(*programDir)) || perUserDir.empty()) {
    c.dir = *programDir;
    return c;
  }
  c.dir = perUserDir;
  c.besideProgram = false;
  return c;
}

const dataHomeChoice& dataHomeInfo() {
  static const dataHomeChoice choice = [] {
    auto c = chooseDataHome(
        shellDir(), installedDataDir(),
        [](const std::filesystem::path& d) {
          std::error_code ec;
          return std::filesystem::exists(packageMarker(d), ec);
        },
        folderWritable);
    if (!c.besideProgram) {
      std::error_code ec;
      std::filesystem::create_directories(c.dir, ec);
    }
    return c;
  }();
  return choice;
}

std::optional<std::filesystem::path> dataHome() {
  const auto& c = dataHomeInfo();
  if (c.dir.empty()) return std::nullopt;
  return c.dir;
}

std::string dataHomeLine(const dataHomeChoice& c) {
  if (c.besideProgram) return {};
  return "启动: 数据目录=" + pathText(c.dir) +
         (c.packaged ? " (程序由软件包管理,数据改存用户目录)" : " (程序目录不可写入,数据改存用户目录)");
}
