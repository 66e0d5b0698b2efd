// Debian's tinyproxy as a real HTTP proxy for the download tests: started on a
// free loopback port with a configuration of our own, ended with the test.
// Linux only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// Runs the proxy as a child process for the object's lifetime: the constructor picks a port,
// writes the configuration, forks and polls, and the destructor signals the child and reaps it.
class tinyProxy {
 public:
  explicit tinyProxy(const std::filesystem::path& dir) {
    port_ = freePort();
    const auto conf = dir / "tinyproxy.conf";
    log_ = dir / "tinyproxy.log";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child reads it.
    std::ofstream(conf) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                        << "LogFile \"" << log_.string() << "\"\nLogLevel Connect\nMaxClients 20\n"
                        << "ViaProxyName \"ostrakit-test-proxy\"\n";
    pid_ = ::fork();
    // Option -d keeps tinyproxy in the foreground, so pid_ stays the proxy's own process. execlp
    // returns only on failure; _exit then ends the child without running the destructors and exit
    // handlers it copied from the test program.
    if (pid_ == 0) {
      ::execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The constructor returns even when the deadline passes, so a test learns from running()
    // whether the proxy came up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepting() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~tinyProxy() {
    // A failed fork leaves -1 here, and kill(-1) would signal every process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() { return pid_ > 0 && accepting(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // With sin_port left 0, bind lets the kernel choose a free port, and getsockname writes that
    // choice back into the same structure.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool accepting() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  int port_ = 0;
  pid_t pid_ = -1;
  std::filesystem::path log_;
};
