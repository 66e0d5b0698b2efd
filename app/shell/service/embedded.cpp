#include "service/embedded.h"

const embeddedFile* findEmbedded(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& f : embeddedFiles())
    if (f.path == path) return &f;
  return nullptr;
}
