// Registers a URL scheme with the desktop the way the XDG specifications describe it:
// a handler .desktop file in $XDG_DATA_HOME/applications, made the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list. The same file is the program's entry in the
// applications menu, its icon installed in $XDG_DATA_HOME/icons. Files already right are
// not rewritten.
#include <glib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "foundation/scheme_registrar.h"
#include "shell/png_icon.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace galvorue {
namespace {

constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kDefaultsGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";
constexpr const char* kIconName = "galvorue";
constexpr const char* kCategories = "AudioVideo;Audio;Recorder;";

struct KeyFile {
  GKeyFile* file = g_key_file_new();
  ~KeyFile() { g_key_file_free(file); }
  std::string data() const {
    gsize length = 0;
    gchar* text = g_key_file_to_data(file, &length, nullptr);
    std::string out(text, length);
    g_free(text);
    return out;
  }
};

Status gerror(std::string_view step, GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Err(step, message);
}

Status write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (auto current = read_whole_file(path); current && *current == text) return Ok();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err("Failed to write " + path.string(), ec.message());
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), &error))
    return gerror("Failed to write " + path.string(), error);
  return Ok();
}

// One argument of an Exec line, as the Desktop Entry specification quotes it; the
// string escapes of the key file (backslash, line breaks) are added by GKeyFile.
std::string quoted_exec_argument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// What keeps the program's path out of an Exec line the desktop can use, if anything. A
// key file holds UTF-8 only, and GLib looks for the program before it undoes the escape
// of a percent sign, so either would give an entry that registers but never opens.
std::optional<std::string> exec_path_problem(const std::filesystem::path& executable) {
  const std::string& path = executable.native();
  if (!is_valid_utf8(path))
    return "the program's path is not valid UTF-8, which a desktop entry cannot hold: " + lossy_utf8(path);
  if (path.find('%') != std::string::npos)
    return "the program's path contains '%', which a desktop entry cannot start: " + path;
  return std::nullopt;
}

std::string handler_entry(const std::filesystem::path& executable, const std::string& scheme, bool has_icon) {
  KeyFile entry;
  g_key_file_set_string(entry.file, kEntryGroup, "Type", "Application");
  g_key_file_set_string(entry.file, kEntryGroup, "Name", "GalvoRue");
  if (has_icon) g_key_file_set_string(entry.file, kEntryGroup, "Icon", kIconName);
  g_key_file_set_string(entry.file, kEntryGroup, "Categories", kCategories);
  g_key_file_set_string(entry.file, kEntryGroup, "Terminal", "false");
  g_key_file_set_string(entry.file, kEntryGroup, "MimeType", ("x-scheme-handler/" + scheme + ";").c_str());
  g_key_file_set_string(entry.file, kEntryGroup, "Exec",
                        (quoted_exec_argument(executable.string()) + " %u").c_str());
  return entry.data();
}

// Makes `id` the scheme's default and puts it first among the added associations;
// every other entry of the file stays.
Result<std::string> associated_mimeapps(const std::filesystem::path& path, const std::string& mime,
                                        const std::string& id) {
  KeyFile list;
  GError* error = nullptr;
  if (std::filesystem::exists(path) &&
      !g_key_file_load_from_file(list.file, path.c_str(),
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 &error))
    return std::unexpected(gerror("Failed to read " + path.string(), error).error());
  g_key_file_set_string(list.file, kDefaultsGroup, mime.c_str(), id.c_str());

  std::vector<std::string> added{id};
  if (gchar** current = g_key_file_get_string_list(list.file, kAddedGroup, mime.c_str(), nullptr, nullptr)) {
    for (gchar** entry = current; *entry; ++entry)
      if (**entry && id != *entry) added.emplace_back(*entry);
    g_strfreev(current);
  }
  std::vector<const gchar*> values;
  for (const auto& a : added) values.push_back(a.c_str());
  g_key_file_set_string_list(list.file, kAddedGroup, mime.c_str(), values.data(), values.size());
  return list.data();
}

// Read at each registration rather than through GLib, which keeps the first values
// it saw for the life of the process. A relative value is not valid and is ignored.
std::filesystem::path xdg_dir(const char* variable, const char* under_home) {
  const char* value = g_getenv(variable);
  if (value && value[0] == '/') return value;
  return std::filesystem::path(g_get_home_dir()) / under_home;
}

// The icon where the desktop's icon theme looks for the user's own icons.
Status install_icon(const std::filesystem::path& data_home, const Rgba32Icon& icon) {
  auto png = encode_png(icon);
  if (!png) return Err("Failed to write the application icon", png.error());
  const std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
  return write_if_changed(data_home / "icons" / "hicolor" / size / "apps" / (std::string(kIconName) + ".png"),
                          *png);
}

class DesktopSchemeRegistrar final : public SchemeRegistrar {
 public:
  DesktopSchemeRegistrar(std::filesystem::path executable, std::optional<Rgba32Icon> icon)
      : executable_(std::move(executable)), icon_(std::move(icon)) {}

  Status register_scheme(const std::string& scheme) override {
    if (auto problem = exec_path_problem(executable_))
      return Err("Failed to register the " + scheme + " scheme", *problem);
    const std::string id = scheme + "-handler.desktop";
    const auto data_home = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (icon_)
      if (auto installed = install_icon(data_home, *icon_); !installed) return installed;
    const auto entry_path = data_home / "applications" / id;
    if (auto written = write_if_changed(entry_path, handler_entry(executable_, scheme, icon_.has_value()));
        !written)
      return written;
    const auto list_path = xdg_dir("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
    auto list = associated_mimeapps(list_path, "x-scheme-handler/" + scheme, id);
    if (!list) return std::unexpected(list.error());
    return write_if_changed(list_path, *list);
  }

 private:
  std::filesystem::path executable_;
  std::optional<Rgba32Icon> icon_;
};

}  // namespace

std::unique_ptr<SchemeRegistrar> make_desktop_scheme_registrar(std::filesystem::path executable,
                                                               std::optional<Rgba32Icon> icon) {
  return std::make_unique<DesktopSchemeRegistrar>(std::move(executable), std::move(icon));
}

}  // namespace galvorue
