/*
 * Implements lookups in the request and reply records and the filling of a reply. Header fields
 * and parameters are multimaps, so a name can have several values, and the indexed getters share
 * one search. Header names match without regard to case through fieldNameLess, while parameter
 * names must match exactly.
 */
#include "base/httprecord.h"

#include <algorithm>

#include "base/textutil.h"

namespace {

template <class Map>
std::string nthValue(const Map& m, std::string_view name, std::size_t id) {
  // Equal keys keep their insertion order in a multimap, so `id` counts values in the order they
  // were added; an `id` past the last one gives an empty text.
  auto [it, end] = m.equal_range(name);
  for (; it != end; ++it, --id)
    if (id == 0) return it->second;
  return {};
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool fieldNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

bool httpRequest::has_header(std::string_view name) const { return headers.contains(name); }

std::string httpRequest::get_header_value(std::string_view name, std::size_t id) const {
  return nthValue(headers, name, id);
}

std::size_t httpRequest::get_header_value_count(std::string_view name) const { return headers.count(name); }

bool httpRequest::has_param(std::string_view name) const { return params.contains(name); }

std::string httpRequest::get_param_value(std::string_view name, std::size_t id) const {
  return nthValue(params, name, id);
}

bool httpResponse::has_header(std::string_view name) const { return headers.contains(name); }

std::string httpResponse::get_header_value(std::string_view name, std::size_t id) const {
  return nthValue(headers, name, id);
}

void httpResponse::set_header(std::string_view name, std::string_view value) {
  // A line break would end the field early and let the rest be read as another header line.
  if (hasLineBreak(name) || hasLineBreak(value)) return;
  headers.emplace(std::string(name), std::string(value));
}

void httpResponse::set_content(std::string content, std::string_view contentType) {
  body = std::move(content);
  // set_header adds and never replaces, so without this a second call would leave two Content-Type
  // fields.
  headers.erase(std::string("Content-Type"));
  set_header("Content-Type", contentType);
}

void httpResponse::set_content(const char* data, std::size_t size, std::string_view contentType) {
  set_content(std::string(data, size), contentType);
}
