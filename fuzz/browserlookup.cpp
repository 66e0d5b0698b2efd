// The browser command line: $BROWSER and a desktop file's Exec value, both
// written by whoever set up the desktop, split and expanded for an address
// that comes from the page. Whatever they hold, the address reaches the
// browser whole in one argument and never becomes extra arguments, and the
// program is one the lookup found executable.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "check.h"
#include "local/browserlookup.h"

namespace {

bool holdsUrl(const std::vector<std::string>& args, const std::string& url) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.find(url) != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string url = "https://example.test/" + in.ConsumeRandomLengthString(40);
  const std::string browserVar = in.ConsumeRandomLengthString(80);
  const std::string desktopId = in.ConsumeRandomLengthString(24);
  const std::string desktopFile = in.ConsumeRandomLengthString(200);
  const std::string exec = in.ConsumeRemainingBytesAsString();

  // The Windows association's command line: the program at its start.
  if (const auto exe = extractExeFromCmd(exec, [](const std::string& p) { return !p.empty() && p.front() != ' '; })) {
    FUZZ_CHECK(exe->size() >= 4);
    std::string tail = exe->substr(exe->size() - 4);
    for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    FUZZ_CHECK(tail == ".exe");
    FUZZ_CHECK(exec.find(*exe) != std::string::npos);
  }

  if (const auto words = expandDesktopExec(exec, url)) {
    FUZZ_CHECK(!words->empty());
    FUZZ_CHECK(holdsUrl(*words, url));
  }

  std::string lastExecutable;
  const linuxDesktopView view{
      [&](const std::string& name) -> std::optional<std::string> {
        if (name == "BROWSER" && !browserVar.empty()) return browserVar;
        if (name == "PATH") return std::string("/usr/bin:/opt/b");
        return std::nullopt;
      },
      [&]() -> std::optional<std::string> {
        if (desktopId.empty()) return std::nullopt;
        return desktopId;
      },
      [&](const std::string&) -> std::optional<std::string> { return desktopFile; },
      [&](const std::string& path) {
        // Every third name exists, decided by its text so that runs repeat.
        const bool yes = std::hash<std::string>{}(path) % 3 == 0;
        if (yes) lastExecutable = path;
        return yes;
      },
  };
  if (const auto cmd = linuxFindBrowser(view, url)) {
    FUZZ_CHECK(!cmd->program.empty());
    FUZZ_CHECK(cmd->program == lastExecutable);
    FUZZ_CHECK(holdsUrl(cmd->args, url));
  }
  return 0;
}
