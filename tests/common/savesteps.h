// Durability cases shared by the Linux and the Windows tests. Every save that
// promises the old file or the whole new one (the remembered login, a poster,
// a downloaded tool's main file) must have its new file's content on the disk
// before that file is renamed over the target; the file layer tells its steps
// to an observer (os/testhooks.h), so a dropped flush shows. And a new private
// or shared file is created exclusively: a file already at its name is never
// written through.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local/credstore.h"
#include "local/poster.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "os/testhooks.h"
#include "tools/tooldownload.h"

namespace saveSteps {

// The file layer's steps while it is alive, in order.
class recorder {
 public:
  recorder() {
    setFileStepObserver([this](const std::string& step) {
      std::lock_guard lock(m_);
      steps_.push_back(step);
    });
  }
  ~recorder() { setFileStepObserver({}); }
  std::vector<std::string> steps() {
    std::lock_guard lock(m_);
    return steps_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> steps_;
};

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The steps show a rename onto `target` whose source was synced before it.
inline ::testing::AssertionResult syncedBeforeRenamedOnto(const std::vector<std::string>& steps,
                                                          const std::filesystem::path& target) {
  std::string all;
  for (const auto& s : steps) all += "\n  " + s;
  const std::string onto = "\t" + pathText(target);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& s = steps[i];
    if (!s.starts_with("rename\t") || !s.ends_with(onto)) continue;
    const std::string from = s.substr(7, s.size() - 7 - onto.size());
    for (std::size_t j = 0; j < i; ++j)
      if (steps[j] == "sync\t" + from) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << from << " was renamed onto " << pathText(target)
                                         << " without being synced first; steps:" << all;
  }
  return ::testing::AssertionFailure() << "nothing was renamed onto " << pathText(target) << "; steps:" << all;
}

inline void savesSyncBeforeTheyReplace(const std::filesystem::path& dir) {
  const struct {
    const char* name;
    std::function<std::filesystem::path()> save;  // the target it replaced
  } saves[] = {
      {"the remembered login",
       [&] {
         const auto store = dir / "store";
         for (const char* pass : {"first", "second"}) {  // a new file, then a replace
           const auto r = credSaveReply(
               nlohmann::json{{"username", "gm"}, {"password", pass}, {"remember", true}}.dump(), store,
               [](std::string_view) {});
           EXPECT_EQ(r, (nlohmann::json{{"ok", true}}));
         }
         return credFilePath(store);
       }},
      {"a poster",
       [&] {
         for (const char* bytes : {"old picture", "new picture"}) {
           const auto saved = writePosterFile(dir / "posters", "poster.png", bytes);
           EXPECT_TRUE(saved) << (saved ? "" : saved.error().reason);
         }
         EXPECT_EQ(readAll(dir / "posters" / "poster.png"), "new picture");
         return dir / "posters" / "poster.png";
       }},
      {"a downloaded tool's main file",
       [&] {
         std::filesystem::create_directories(dir / "tool");
         const auto target = dir / "tool" / "tool.exe";
         std::ofstream(target, std::ios::binary) << "old build";
         const auto temp = dir / "tool" / "tool.exe.download";
         std::ofstream(temp, std::ios::binary) << "new build";
         const auto placed = placeDownloadedFile(temp, target);
         EXPECT_TRUE(placed) << (placed ? "" : placed.error());
         EXPECT_EQ(readAll(target), "new build");
         return target;
       }},
  };
  for (const auto& s : saves) {
    SCOPED_TRACE(s.name);
    recorder rec;
    const auto target = s.save();
    EXPECT_TRUE(syncedBeforeRenamedOnto(rec.steps(), target));
  }
}

// A file planted at the name a new file is created under stays as it was.
inline void newFilesNeverWriteThroughAPlantedFile(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    std::expected<void, std::string> (*write)(const std::filesystem::path&, std::string_view);
  } writers[] = {{"private", writeNewPrivateFile}, {"shared", writeNewSharedFile}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const auto planted = dir / (std::string(w.name) + ".tmp");
    std::ofstream(planted, std::ios::binary) << "planted";
    EXPECT_FALSE(w.write(planted, "new content"));
    EXPECT_EQ(readAll(planted), "planted");
  }
}

}  // namespace saveSteps
