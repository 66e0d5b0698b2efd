// The request and reply records of the local service: what a route handler
// reads (the parsed head, the query's parameters, the body) and what it fills
// in (status, header fields, body). The member names are those of the common
// C++ HTTP libraries, so a handler reads as any HTTP handler does. The server
// that fills and sends them is service/guardedserver.h.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Orders field names without regard to ASCII case, as HTTP compares them.
struct fieldNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using httpHeaders = std::multimap<std::string, std::string, fieldNameLess>;
using httpParams = std::multimap<std::string, std::string, std::less<>>;

struct httpRequest {
  std::string method;   // "GET"
  std::string target;   // the request line's target, as sent
  std::string version;  // "HTTP/1.1"
  std::string path;     // the target's path, percent-decoded
  httpHeaders headers;
  httpParams params;    // the query's parameters, decoded
  std::string body;

  bool has_header(std::string_view name) const;
  // The `id`-th value of the field (0: the first), empty when there is none.
  std::string get_header_value(std::string_view name, std::size_t id = 0) const;
  std::size_t get_header_value_count(std::string_view name) const;
  bool has_param(std::string_view name) const;
  // The `id`-th value of the parameter (0: the first), empty when there is none.
  std::string get_param_value(std::string_view name, std::size_t id = 0) const;
};

struct httpResponse {
  int status = -1;  // -1: not set; the server answers 200
  httpHeaders headers;
  std::string body;

  bool has_header(std::string_view name) const;
  std::string get_header_value(std::string_view name, std::size_t id = 0) const;
  // Adds a field; a name or value holding CR or LF is left out.
  void set_header(std::string_view name, std::string_view value);
  // The body and its Content-Type (replacing an earlier one).
  void set_content(std::string content, std::string_view contentType);
  void set_content(const char* data, std::size_t size, std::string_view contentType);
};
