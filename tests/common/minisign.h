// Update signatures made by Debian's minisign tool itself, for the tests of
// the self-update: a key pair without a password in a folder of its own, and
// detached signatures in the plain (legacy) and the prehashed form.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct minisignPair {
  std::filesystem::path dir;
  std::string publicLine;  // the base64 line of the .pub file

  // Makes a new key pair under `dir`.
  static minisignPair make(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    minisignPair k{dir, {}};
    const std::string cmd = "minisign -G -W -f -p '" + (dir / "key.pub").string() + "' -s '" + (dir / "key.sec").string() +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return k;
    std::ifstream in(dir / "key.pub");
    std::string line;
    std::getline(in, line);  // untrusted comment
    std::getline(in, k.publicLine);
    return k;
  }

  // Signs `file` into `file`.minisig; true on success.
  bool sign(const std::filesystem::path& file, bool legacy = false, const std::string& trusted = "Ostrakit 20991231 test build") const {
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir / "key.sec").string() +
                            "' -m '" + file.string() + "' -x '" + file.string() + ".minisig' -t '" + trusted +
                            "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};
