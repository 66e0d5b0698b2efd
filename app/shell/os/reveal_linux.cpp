#include "os/reveal.h"

#include <thread>

#include <gio/gio.h>

namespace {

// The desktop's file manager through the FileManager1 interface, which selects
// the file; when no file manager answers, the folder opens with xdg-open.
void reveal(const std::filesystem::path& path) {
  GError* err = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err)) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) {
      const gchar* uris[] = {uri, nullptr};
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
      g_free(uri);
      if (r) {
        g_variant_unref(r);
        g_object_unref(bus);
        return;
      }
    }
    g_object_unref(bus);
  }
  g_clear_error(&err);
  const std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
  g_spawn_async(nullptr, argv, nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void revealInFileManager(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  std::thread(reveal, ec ? path : abs).detach();
}
