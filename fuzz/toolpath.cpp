// Tool path rules, both styles: cleaning is stable and leaves no empty, "."
// or climbing ".." element; a tool path built from catalogue values never
// leaves the shell folder; samePath agrees with itself; a tool folder that
// passes the folder rules is a proper subfolder whose first element names
// nothing the shell owns.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/textutil.h"
#include "check.h"
#include "tools/toolpath.h"

namespace {

std::vector<std::string_view> elements(std::string_view p, char sep) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    auto next = p.find(sep, i);
    if (next == std::string_view::npos) next = p.size();
    out.push_back(p.substr(i, next - i));
    i = next + 1;
  }
  return out;
}

void checkStyle(pathStyle style, const std::string& a, const std::string& folder, const std::string& dir,
                const std::string& exe) {
  // The shell folder is always absolute: the executable's own folder.
  const char sep = style == pathStyle::windows ? '\\' : '/';
  const std::string c = cleanPath(a, style);
  FUZZ_CHECK(!c.empty());
  FUZZ_CHECK(cleanPath(c, style) == c);
  FUZZ_CHECK(c.find(style == pathStyle::windows ? '/' : '\\') == std::string::npos);
  FUZZ_CHECK(samePath(a, c, style));

  const std::string base = cleanPath(folder, style);
  const std::string joined = joinToolPath(folder, dir, exe, style);
  if (joined.empty()) return;
  FUZZ_CHECK(dir.find("..") == std::string::npos && exe.find("..") == std::string::npos);
  FUZZ_CHECK(cleanPath(joined, style) == joined);
  // Inside the shell folder: the folder's elements, then more (or none, when
  // dir and exe are only "." elements).
  FUZZ_CHECK(joined.compare(0, base.size(), base) == 0);
  if (joined.size() == base.size()) return;
  FUZZ_CHECK(base.back() == sep || joined[base.size()] == sep);
  for (const auto e : elements(std::string_view(joined).substr(base.size()), sep))
    FUZZ_CHECK(e != "..");

  const std::string exeName = style == pathStyle::windows ? "Ostrakit.exe" : "ostrakit";
  if (toolFolderProblem(dir, exe, exeName, style)) return;
  // A folder and a file inside it: at least two elements below the base.
  const auto below = elements(std::string_view(joined).substr(base.size() + (base.back() == sep ? 0 : 1)), sep);
  FUZZ_CHECK(below.size() >= 2);
  FUZZ_CHECK(!isShellOwnedName(below.front(), exeName, style));
  FUZZ_CHECK(std::string_view(joined).substr(base.size()).find(':') == std::string_view::npos);
  const std::string folderPath = cleanPath(folder + sep + withSeparators(dir, style), style);
  FUZZ_CHECK(!samePath(folderPath, base, style));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const roots[] = {"C:\\", "\\\\server\\share\\", "d:/"};
  const std::string winFolder = roots[in.ConsumeIntegralInRange<int>(0, 2)] + in.ConsumeRandomLengthString(48);
  const std::string posixFolder = "/" + in.ConsumeRandomLengthString(48);
  const std::string dir = in.ConsumeRandomLengthString(64);
  const std::string exe = in.ConsumeRandomLengthString(64);
  const std::string any = in.ConsumeRemainingBytesAsString();
  checkStyle(pathStyle::windows, any, winFolder, dir, exe);
  checkStyle(pathStyle::posix, any, posixFolder, dir, exe);
  return 0;
}
