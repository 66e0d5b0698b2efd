/*
 * Turns argv into one alternative of `command`, or into an error text for the caller to print. The
 * first word decides the path: a subcommand name leads to that subcommand's parser, and anything
 * else is read as options for serving. Each path pulls words through one argReader, whose position
 * moves on as words and option values are consumed. Serving settings start from the struct
 * defaults, then take the environment, then the command line, each step overwriting the one
 * before; the subcommands do not consult the environment. A password or notice given as "-" is
 * read from standard input during parsing.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace devserver {

namespace {

// An unset or empty variable leaves `target` as it was, so the environment cannot blank out a
// default.
void fromEnv(std::string &target, const char *name) {
  if (const char *v = std::getenv(name); v && *v) target = v;
}

// std::from_chars stops at the first character that does not fit, so the test of `end` is what
// rejects "80x". Empty text and numbers too large for int are caught through `ec`; "-1" and
// "70000" parse and fail the range test.
std::expected<int, std::string> parsePort(std::string_view opt, std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::unexpected(fmt::format("{} needs a port number from 0 to 65535, not \"{}\"", opt, text));
  return port;
}

// Splits "--name=value" and "--name value"; `i` moves past a consumed value.
struct argReader {
  // Views into argv, not copies; argv's strings last as long as the process.
  std::vector<std::string_view> args;
  size_t i = 0;

  bool done() const { return i >= args.size(); }
  // Call only when done() is false; the index is not checked.
  std::string_view next() { return args[i++]; }

  // Call right after next() returned `opt`. With "--url=a?b=c" the split is at the first '=', so
  // the value is "a?b=c", `opt` shrinks to "--url" and no further word is used. With "--url x" the
  // next word is consumed whatever it looks like, even if it starts with "--". "--url=" gives an
  // empty value, while a missing next word is an error.
  std::expected<std::string, std::string> value(std::string_view &opt) {
    if (auto eq = opt.find('='); eq != std::string_view::npos) {
      std::string v(opt.substr(eq + 1));
      opt = opt.substr(0, eq);
      return v;
    }
    if (done()) return std::unexpected(fmt::format("{} needs a value", opt));
    return std::string(next());
  }
};

// Returns a copy, so the name stays usable for comparisons and messages after value() has
// shortened the view it came from.
std::string optName(std::string_view a) {
  auto eq = a.find('=');
  return std::string(eq == std::string_view::npos ? a : a.substr(0, eq));
}

// What a subcommand was given: --data, the flags it knows, and its positional
// arguments; `help` when --help or -h was among them.
struct subcommandArgs {
  std::filesystem::path dataDir = "devserver-data";
  std::vector<std::string> flags;
  std::vector<std::string> positional;
  bool help = false;
};

// Options and positional arguments may come in any order. Only words starting with "--" can be
// rejected as unknown options, so "-" passes through as a positional argument for the caller to
// interpret. A positional argument that itself starts with "--" is therefore refused; such a
// password can be given to add-user through standard input.
std::expected<subcommandArgs, std::string> readSubcommand(argReader &r, std::string_view cmd,
                                                        std::initializer_list<std::string_view> knownFlags) {
  subcommandArgs out;
  while (!r.done()) {
    std::string_view a = r.next();
    std::string name = optName(a);
    if (name == "--data") {
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      out.dataDir = *v;
    } else if (a == "--help" || a == "-h") {
      // Reading goes on after this, so an unknown option later in the line is still reported as an
      // error. Callers test `help` before counting positional arguments, which lets "add-user
      // --help" work without a name.
      out.help = true;
    } else if (std::find(knownFlags.begin(), knownFlags.end(), a) != knownFlags.end()) {
      // The whole word must match, so "--admin=yes" is an unknown option and not a flag.
      out.flags.emplace_back(a);
    } else if (a.size() > 1 && a.starts_with("--")) {
      return std::unexpected(fmt::format("unknown option {} for {}", name, cmd));
    } else {
      out.positional.emplace_back(a);
    }
  }
  return out;
}

std::expected<command, std::string> parseAddUser(argReader &r) {
  auto args = readSubcommand(r, "add-user", {"--admin"});
  if (!args) return std::unexpected(args.error());
  if (args->help) return helpRequest{};
  if (args->positional.size() != 2) return std::unexpected(std::string("add-user needs NAME and PASSWORD"));
  addUserOptions o;
  o.dataDir = args->dataDir;
  // Enough while --admin is the only flag passed to readSubcommand(); a second flag would require
  // looking for each by name.
  o.admin = !args->flags.empty();
  o.name = args->positional[0];
  o.password = args->positional[1];
  if (o.password == "-") {
    std::string line;
    std::getline(std::cin, line);
    // getline() removes the '\n' but leaves the '\r' of a CRLF line, which would otherwise become
    // part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    o.password = line;
  }
  return o;
}

// Has its own loop because --url takes a value, while readSubcommand() accepts a value for --data
// alone. Here --help returns at once, without looking at the words after it.
std::expected<command, std::string> parsePush(argReader &r) {
  pushOptions o;
  std::vector<std::string> positional;
  while (!r.done()) {
    std::string_view a = r.next();
    std::string name = optName(a);
    if (name == "--data" || name == "--url") {
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      if (name == "--data")
        o.dataDir = *v;
      else
        o.url = *v;
    } else if (a == "--help" || a == "-h") {
      return helpRequest{};
    } else if (a.size() > 1 && a.starts_with("--")) {
      return std::unexpected(fmt::format("unknown option {} for push", name));
    } else {
      positional.emplace_back(a);
    }
  }
  // A notice of several words must be quoted in the shell; unquoted, each word arrives as its own
  // argument and is refused here.
  if (positional.size() != 1) return std::unexpected(std::string("push needs the notice TEXT"));
  o.content = positional[0];
  if (o.content == "-") {
    // Takes the whole input, then drops line breaks from the end only: "a\n\nb\r\n" becomes
    // "a\n\nb". Input made of nothing but line breaks ends up empty and fails the check below.
    o.content.assign(std::istreambuf_iterator<char>(std::cin), {});
    while (!o.content.empty() && (o.content.back() == '\n' || o.content.back() == '\r')) o.content.pop_back();
  }
  if (o.content.empty()) return std::unexpected(std::string("push needs a non-empty notice TEXT"));
  return o;
}

std::expected<command, std::string> parseSetToolVersion(argReader &r) {
  auto args = readSubcommand(r, "set-tool-version", {});
  if (!args) return std::unexpected(args.error());
  if (args->help) return helpRequest{};
  if (args->positional.size() != 2) return std::unexpected(std::string("set-tool-version needs KEY and VERSION"));
  return setToolVersionOptions{args->dataDir, args->positional[0], args->positional[1]};
}

}  // namespace

// A subcommand is recognised only as the first word. In "--data x add-user" the serving loop reads
// --data and then reports add-user as an unknown argument.
std::expected<command, std::string> parseCommandLine(int argc, char **argv) {
  argReader r;
  for (int i = 1; i < argc; ++i) r.args.emplace_back(argv[i]);
  if (!r.done() && r.args[0] == "add-user") {
    // Drops the subcommand's own name, which would otherwise count as a positional argument.
    r.next();
    return parseAddUser(r);
  }
  if (!r.done() && r.args[0] == "push") {
    r.next();
    return parsePush(r);
  }
  if (!r.done() && r.args[0] == "set-tool-version") {
    r.next();
    return parseSetToolVersion(r);
  }

  serveOptions o;
  // Must stay ahead of the option loop, so that command line values overwrite those from the
  // environment.
  fromEnv(o.demoUser, "OSTRAKIT_DEVSERVER_DEMO_USER");
  fromEnv(o.demoPassword, "OSTRAKIT_DEVSERVER_DEMO_PASSWORD");
  fromEnv(o.adminUser, "OSTRAKIT_DEVSERVER_ADMIN_USER");
  fromEnv(o.adminPassword, "OSTRAKIT_DEVSERVER_ADMIN_PASSWORD");
  fromEnv(o.toolPlatform, "OSTRAKIT_DEVSERVER_TOOL_PLATFORM");

  struct portOpt {
    const char *name;
    int *target;
  };
  // The tables point straight into `o`, so a match writes the setting in place. A new port or text
  // option needs a row here and an entry in usageText().
  const portOpt ports[] = {{"--backend", &o.backendPort},
                           {"--config", &o.configPort},
                           {"--download", &o.downloadPort},
                           {"--site", &o.sitePort}};
  struct textOpt {
    const char *name;
    std::string *target;
  };
  const textOpt texts[] = {{"--demo-user", &o.demoUser},
                           {"--demo-password", &o.demoPassword},
                           {"--admin-user", &o.adminUser},
                           {"--admin-password", &o.adminPassword},
                           {"--tool-platform", &o.toolPlatform}};

  while (!r.done()) {
    std::string_view a = r.next();
    std::string name = optName(a);
    // Returns before the platform check below, so help is available even when the environment
    // holds a bad platform.
    if (a == "--help" || a == "-h") return helpRequest{};
    bool known = false;
    for (const auto &p : ports) {
      if (name != p.name) continue;
      // Shortens `a`, but the comparisons here and below use `name`. Since no name occurs twice
      // across the tables and --data, a value is consumed once per option.
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      auto port = parsePort(name, *v);
      if (!port) return std::unexpected(port.error());
      *p.target = *port;
      known = true;
    }
    for (const auto &t : texts) {
      if (name != t.name) continue;
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      *t.target = *v;
      known = true;
    }
    if (name == "--data") {
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      o.dataDir = *v;
      known = true;
    }
    // Also catches stray words that are not options, since serving takes no positional arguments.
    if (!known) return std::unexpected(fmt::format("unknown argument {}", name));
  }
  // Checked after the loop so that a value from OSTRAKIT_DEVSERVER_TOOL_PLATFORM is covered too,
  // though the message names the option.
  if (o.toolPlatform != "linux" && o.toolPlatform != "windows")
    return std::unexpected(fmt::format("--tool-platform must be linux or windows, not {}", o.toolPlatform));
  return o;
}

// The ports, folder and seed accounts in this text repeat the defaults of serveOptions by hand;
// change both together.
const char *usageText() {
  return R"(Usage:
  ostrakit-devserver [--backend PORT] [--config PORT] [--download PORT] [--site PORT]
                     [--data DIR] [--demo-user NAME] [--demo-password PW]
                     [--admin-user NAME] [--admin-password PW] [--tool-platform linux|windows]
  ostrakit-devserver add-user [--data DIR] NAME PASSWORD [--admin]
  ostrakit-devserver push [--data DIR] [--url URL] TEXT
  ostrakit-devserver set-tool-version [--data DIR] KEY VERSION

Serves on 127.0.0.1: the backend (default port 18300), the configuration
server (18080), the download server (18088) and the site stand-in (18090).
A port of 0 lets the system choose; the readiness line names the real port.
--data holds devserver.sqlite3 and the served files (default ./devserver-data);
a new folder is created and seeded on first start.

Seed accounts, created on the first start of a data folder:
  user           gm_demo / demo12345    (OSTRAKIT_DEVSERVER_DEMO_USER, _DEMO_PASSWORD)
  administrator  gm_admin / admin12345  (OSTRAKIT_DEVSERVER_ADMIN_USER, _ADMIN_PASSWORD)
The options above override the environment.

add-user creates an account in DIR's store (also while the server runs);
PASSWORD "-" reads the password from standard input.

push stores a notice in DIR's store (also while the server runs); signed-in
clients show it at their next heartbeat or poll. TEXT "-" reads it from
standard input; --url adds the address the notice opens.

set-tool-version writes VERSION as the update1 of the tool KEY's policy text
(also while the server runs), so the tool hall sees a new version.
)";
}

}  // namespace devserver
