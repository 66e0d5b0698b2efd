// Poster-save cases shared by the Linux and the Windows tests: the file-name
// table, the data checks and replies of /app/poster, and the write through a
// temporary name, the removal of temporary files that killed saves left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "base/httprecord.h"
#include "local/poster.h"

namespace posterCases {

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry of the folder, so a leftover temporary file shows.
inline std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const auto u8 = e.path().filename().u8string();
    out.emplace_back(u8.begin(), u8.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline void fileNames() {
  const struct {
    const char* suggested;
    const char* saved;
  } table[] = {
      {"", ".png"},
      {"poster.png", "poster.png"},
      {"a.PNG", "a.PNG.png"},  // the ending test is case-sensitive
      {"\xe9\x82\x80\xe8\xaf\xb7_A1", "___A1.png"},  // two Chinese characters, "_", "A1"
      {"Ostrakit_\xe9\x82\x80\xe8\xaf\xb7\xe7\xa0\x81_AB12CD", "Ostrakit_____AB12CD.png"},
      {"../../etc/passwd", ".._.._etc_passwd.png"},
      {"..\\..\\win.ini", ".._.._win.ini.png"},
      {"..", "...png"},
      {"C:x y", "C_x_y.png"},
      {".png", ".png"},
      {"x.png.exe", "x.png.exe.png"},
      {"\xff\xfe", "__.png"},  // broken bytes count one each
  };
  for (const auto& row : table) EXPECT_EQ(posterFileName(row.suggested), row.saved) << row.suggested;
}

// `bytes` bytes of picture as the page would send them.
inline std::string pngDataUrl(std::size_t bytes) {
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  for (std::size_t i = 0; i < bytes; ++i) raw.push_back(static_cast<char>(i * 37 + 1));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(raw[i]) << 16;
    if (i + 1 < raw.size()) n |= static_cast<unsigned char>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) n |= static_cast<unsigned char>(raw[i + 2]);
    out += b64[(n >> 18) & 63];
    out += b64[(n >> 12) & 63];
    out += i + 1 < raw.size() ? b64[(n >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? b64[n & 63] : '=';
  }
  return "data:image/png;base64," + out;
}

inline nlohmann::json post(const std::string& body) {
  httpRequest req;
  req.method = "POST";
  req.body = body;
  httpResponse res;
  handlePosterSave(req, res);
  EXPECT_EQ(res.status, 200);
  return nlohmann::json::parse(res.body);
}

// Every refusal the route answers before it touches the disk.
inline void refusals() {
  const std::string good = pngDataUrl(100);
  const struct {
    std::string body;
    const char* msg;
  } table[] = {
      {"", "参数错误"},
      {"not json", "参数错误"},
      {"[1]", "参数错误"},
      {R"({"image":5,"name":"a"})", "参数错误"},
      {nlohmann::json{{"image", good}, {"name", 7}}.dump(), "参数错误"},
      {R"({"name":"a"})", "仅支持 PNG 海报"},
      {R"({"image":"data:image/png;base64"})", "仅支持 PNG 海报"},
      {nlohmann::json{{"image", "data:image/PNG;base64," + good.substr(22)}}.dump(), "仅支持 PNG 海报"},
      {nlohmann::json{{"image", "data:image/jpeg;base64," + good.substr(22)}}.dump(), "仅支持 PNG 海报"},
      {nlohmann::json{{"image", pngDataUrl(99)}}.dump(), "海报数据无效"},
      {nlohmann::json{{"image", "data:image/png;base64,AAAA"}}.dump(), "海报数据无效"},
      {nlohmann::json{{"image", good.substr(0, good.size() - 1)}}.dump(), "海报数据无效"},  // not a multiple of 4
      {nlohmann::json{{"image", good + "===="}}.dump(), "海报数据无效"},
      {nlohmann::json{{"image", "data:image/png;base64," + std::string(200, '*')}}.dump(), "海报数据无效"},
  };
  for (const auto& row : table) {
    const auto j = post(row.body);
    EXPECT_EQ(j, (nlohmann::json{{"msg", row.msg}, {"ok", false}})) << row.body.substr(0, 60);
  }
  auto decoded = decodePosterData(good);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 100u);
  EXPECT_EQ(static_cast<unsigned char>((*decoded)[99]), static_cast<unsigned char>(99 * 37 + 1));
}

// Saves into a folder that does not exist yet, replaces under the same name,
// and a failed save keeps what was there and leaves no temporary file.
inline void writes(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path dir = root / "程序" / "posters";
  auto first = writePosterFile(dir, "Ostrakit_AB12CD.png", std::string(150, 'a'));
  ASSERT_TRUE(first.has_value()) << first.error().reason;
  EXPECT_EQ(*first, dir / "Ostrakit_AB12CD.png");
  auto second = writePosterFile(dir, "Ostrakit_AB12CD.png", std::string(120, 'b'));
  ASSERT_TRUE(second.has_value()) << second.error().reason;
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(readAll(*first), std::string(120, 'b'));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"Ostrakit_AB12CD.png"});

  // A folder in the way of the name: the rename fails, nothing is left behind.
  fs::create_directories(dir / "busy.png" / "inside");
  auto blocked = writePosterFile(dir, "busy.png", std::string(150, 'c'));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_FALSE(blocked.error().folder);
  EXPECT_FALSE(blocked.error().reason.empty());
  EXPECT_TRUE(fs::is_directory(dir / "busy.png" / "inside"));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"Ostrakit_AB12CD.png", "busy.png"}));

  // A file where the folder should be.
  std::ofstream(root / "plain") << "x";
  auto noDir = writePosterFile(root / "plain" / "posters", "a.png", std::string(150, 'd'));
  ASSERT_FALSE(noDir.has_value());
  EXPECT_TRUE(noDir.error().folder);
  EXPECT_FALSE(noDir.error().reason.empty());
}

// A save removes the temporary files that killed saves left over an hour ago,
// of any poster, and keeps the one of a save that may still be writing.
inline void sweepsStaleTemporaryFiles(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path dir = root / "posters";
  fs::create_directories(dir);
  const auto now = fs::file_time_type::clock::now();
  const auto staged = [&](const char* name, fs::file_time_type written) {
    std::ofstream(dir / name, std::ios::binary) << "half a picture";
    fs::last_write_time(dir / name, written);
  };
  staged(".other.png.0123456789ab.tmp", now - std::chrono::hours(2));
  staged(".poster.png.abcdefabcdef.tmp", now - std::chrono::hours(2));
  staged(".poster.png.ffffffffffff.tmp", now);
  auto saved = writePosterFile(dir, "poster.png", std::string(150, 'a'));
  ASSERT_TRUE(saved.has_value()) << saved.error().reason;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{".poster.png.ffffffffffff.tmp", "poster.png"}));
}

}  // namespace posterCases
