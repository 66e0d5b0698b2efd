// A real HTTP server on 127.0.0.1 for the shell's client-side tests, and
// helpers to read the shell's own log files back.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "os/paths.h"
#include "common/waitfor.h"

class testServer {
 public:
  testServer() {
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    waitOrFail([&] { return srv_.is_running(); }, "the test server to listen");
  }
  ~testServer() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    srv_.stop();
    thread_.join();
  }
  httplib::Server& server() { return srv_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Every request's target as it arrived (path and query, still escaped).
  std::vector<std::string> targets() {
    std::lock_guard lock(m_);
    return targets_;
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(m_);
    targets_.push_back(req.target);
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> targets_;
};

// An address on which nothing listens (a port that was just closed).
inline std::string deadBase() {
  testServer s;
  const std::string base = s.base();
  s.stop();
  return base;
}

inline std::string readWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lines of a log beside this test program that contain `marker`, in order,
// without their time stamp.
inline std::vector<std::string> logLinesWith(const std::string& file, const std::string& marker) {
  std::vector<std::string> out;
  std::istringstream in(readWhole(*shellDir() / file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(marker) == std::string::npos) continue;
    // "YYYY-MM-DD HH:MM:SS[.mmm] message"
    const auto sp = line.find(' ', line.find(' ') + 1);
    out.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
  }
  return out;
}
