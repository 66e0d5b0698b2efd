// A chain of redirects on a test server: /r/N/<rest> redirects to
// /r/(N-1)/<rest>, and /r/0/<rest> answers `body`. A client given
// base + "/r/N" therefore follows exactly N redirects.
#pragma once

#include <string>

#include <httplib.h>

inline void serveRedirectChain(httplib::Server& srv, std::string body) {
  srv.Get(R"(/r/(\d+)(/.*))", [body](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1].str());
    if (n == 0) res.set_content(body, "text/plain");
    else res.set_redirect("/r/" + std::to_string(n - 1) + req.matches[2].str());
  });
}
