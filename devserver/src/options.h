// Command line and environment settings of ostrakit-devserver.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <variant>

namespace devserver {

// Serving. Each port may be 0 for a port chosen by the system (the readiness
// line then names the real one). The seed accounts are created on the first
// start of a data folder; their names and passwords are settings with the
// defaults below, overridden by the environment, overridden by the command line.
struct serveOptions {
  int backendPort = 18300;
  int configPort = 18080;
  int downloadPort = 18088;
  int sitePort = 18090;
  std::filesystem::path dataDir = "devserver-data";
  std::string demoUser = "gm_demo";         // OSTRAKIT_DEVSERVER_DEMO_USER, --demo-user
  std::string demoPassword = "demo12345";   // OSTRAKIT_DEVSERVER_DEMO_PASSWORD, --demo-password
  std::string adminUser = "gm_admin";       // OSTRAKIT_DEVSERVER_ADMIN_USER, --admin-user
  std::string adminPassword = "admin12345"; // OSTRAKIT_DEVSERVER_ADMIN_PASSWORD, --admin-password
  // Which build of the test tool the seeded tools hold: "linux" or "windows".
  std::string toolPlatform = "linux";       // OSTRAKIT_DEVSERVER_TOOL_PLATFORM, --tool-platform
};

// add-user --data DIR NAME PASSWORD [--admin]; PASSWORD "-" reads one line from standard input.
struct addUserOptions {
  std::filesystem::path dataDir = "devserver-data";
  std::string name;
  std::string password;
  bool admin = false;
};

// push [--data DIR] [--url URL] TEXT: a notice the operators push to every
// signed-in client; TEXT "-" reads it from standard input (line breaks kept).
struct pushOptions {
  std::filesystem::path dataDir = "devserver-data";
  std::string content;
  std::string url;
};

// set-tool-version --data DIR KEY VERSION: the update1 of a conf tool's policy text.
struct setToolVersionOptions {
  std::filesystem::path dataDir = "devserver-data";
  std::string key;
  std::string version;
};

struct helpRequest {};

using command = std::variant<serveOptions, addUserOptions, pushOptions, setToolVersionOptions, helpRequest>;

std::expected<command, std::string> parseCommandLine(int argc, char **argv);

const char *usageText();

}  // namespace devserver
