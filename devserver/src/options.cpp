#include "options.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace devserver {

namespace {

void fromEnv(std::string &target, const char *name) {
  if (const char *v = std::getenv(name); v && *v) target = v;
}

std::expected<int, std::string> parsePort(std::string_view opt, std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::unexpected(fmt::format("{} needs a port number from 0 to 65535, not \"{}\"", opt, text));
  return port;
}

// Splits "--name=value" and "--name value"; `i` moves past a consumed value.
struct argReader {
  std::vector<std::string_view> args;
  size_t i = 0;

  bool done() const { return i >= args.size(); }
  std::string_view next() { return args[i++]; }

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

std::string optName(std::string_view a) {
  auto eq = a.find('=');
  return std::string(eq == std::string_view::npos ? a : a.substr(0, eq));
}

std::expected<command, std::string> parseAddUser(argReader &r) {
  addUserOptions o;
  std::vector<std::string> positional;
  while (!r.done()) {
    std::string_view a = r.next();
    std::string name = optName(a);
    if (name == "--data") {
      auto v = r.value(a);
      if (!v) return std::unexpected(v.error());
      o.dataDir = *v;
    } else if (a == "--admin") {
      o.admin = true;
    } else if (a == "--help" || a == "-h") {
      return helpRequest{};
    } else if (a.size() > 1 && a.starts_with("--")) {
      return std::unexpected(fmt::format("unknown option {} for add-user", name));
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 2) return std::unexpected(std::string("add-user needs NAME and PASSWORD"));
  o.name = positional[0];
  o.password = positional[1];
  if (o.password == "-") {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    o.password = line;
  }
  return o;
}

}  // namespace

std::expected<command, std::string> parseCommandLine(int argc, char **argv) {
  argReader r;
  for (int i = 1; i < argc; ++i) r.args.emplace_back(argv[i]);
  if (!r.done() && r.args[0] == "add-user") {
    r.next();
    return parseAddUser(r);
  }

  serveOptions o;
  fromEnv(o.demoUser, "OSTRAKIT_DEVSERVER_DEMO_USER");
  fromEnv(o.demoPassword, "OSTRAKIT_DEVSERVER_DEMO_PASSWORD");
  fromEnv(o.adminUser, "OSTRAKIT_DEVSERVER_ADMIN_USER");
  fromEnv(o.adminPassword, "OSTRAKIT_DEVSERVER_ADMIN_PASSWORD");

  struct portOpt {
    const char *name;
    int *target;
  };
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
                           {"--admin-password", &o.adminPassword}};

  while (!r.done()) {
    std::string_view a = r.next();
    std::string name = optName(a);
    if (a == "--help" || a == "-h") return helpRequest{};
    bool known = false;
    for (const auto &p : ports) {
      if (name != p.name) continue;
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
    if (!known) return std::unexpected(fmt::format("unknown argument {}", name));
  }
  return o;
}

const char *usageText() {
  return R"(Usage:
  ostrakit-devserver [--backend PORT] [--config PORT] [--download PORT] [--site PORT]
                     [--data DIR] [--demo-user NAME] [--demo-password PW]
                     [--admin-user NAME] [--admin-password PW]
  ostrakit-devserver add-user [--data DIR] NAME PASSWORD [--admin]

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
)";
}

}  // namespace devserver
