// Registering the link scheme with the desktop, judged by the desktop's own opener:
// `gio open` must start the registered program with the link as its one argument.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "foundation/scheme_registrar.h"
#include "support/fakes.h"
#include "support/pulse_daemon.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

// Points the XDG folders at a test folder and puts the previous values back afterwards.
class ScopedXdg {
 public:
  // Each variable's earlier value is saved before it is pointed at a subfolder of root, so the
  // destructor can put back exactly what was there.
  explicit ScopedXdg(const std::filesystem::path& root) {
    for (auto [name, sub] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
      // An absent variable is saved as nullopt, so the destructor unsets it instead of setting it
      // to some value.
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, (root / sub).c_str(), 1);
    }
  }
  // Restores every saved variable, including XDG_CONFIG_HOME after a test has changed it again
  // with setenv.
  ~ScopedXdg() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  // Each variable's name with its value before construction, or nullopt where it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class SchemeRegistration : public ::testing::Test {
 protected:
  // A stand-in for the program that writes down the arguments it was started with.
  std::filesystem::path handler_script(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto script = folder / "galvorue";
    // The script writes $0 and then each argument, one per line, to argv.txt.part and renames it
    // to argv.txt, so a reader polling for argv.txt never sees a half-written record; the record
    // always goes to dir, whatever folder the script sits in.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" << (dir / "argv.txt").string()
                          << ".part\"\n"
                          << "mv \"" << (dir / "argv.txt").string() << ".part\" \""
                          << (dir / "argv.txt").string() << "\"\n";
    // owner_all includes execute, which the desktop needs in order to start the script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
  std::vector<std::string> opened_with(const std::string& link) {
    int code = -1;
    // gio open must exit with 0 within 10 s; the program it starts may write its record later,
    // hence the wait below.
    pulse::run_command({"gio", "open", link}, 10s, &code);
    EXPECT_EQ(code, 0);
    const auto record = dir / "argv.txt";
    // Up to 200 waits of 25 ms, 5 s in all; if the record never appears, the stream fails to open
    // and an empty list comes back, failing the caller's comparison.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(25ms);
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removing the record makes a later call wait for a fresh one instead of reading this one.
    std::filesystem::remove(record);
    return lines;
  }
  std::filesystem::path mimeapps() const { return dir / "config" / "mimeapps.list"; }
  std::filesystem::path entry() const { return dir / "data" / "applications" / "galvorue-handler.desktop"; }

  // dir is declared before xdg, so it exists when xdg is built from its path, and xdg is destroyed
  // first, restoring the variables before the folder goes.
  TempDir dir;
  ScopedXdg xdg{dir.path()};
};

TEST_F(SchemeRegistration, TheDesktopOpensLinksWithTheRegisteredProgramEvenWithAnAwkwardPath) {
  // Quotes, dollars, back-quotes, backslashes and spaces must all survive.
  const auto script = handler_script(dir / "we ird \"q\" $HOME `x` back\\slash");
  ASSERT_TRUE(make_desktop_scheme_registrar(script)->register_scheme("galvorue"));
  // The link's ?, & and %40 must come back unchanged as a single argument, neither split nor
  // decoded.
  const std::string link = "galvorue://auth/callback?token=abc&email=a%40b.c";
  EXPECT_EQ(opened_with(link), (std::vector<std::string>{script.string(), link}));

  const std::string text = read_text(entry());
  for (const char* line :
       {"Type=Application\n", "Name=GalvoRue\n", "Terminal=false\n", "MimeType=x-scheme-handler/galvorue;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // A closing quote before %u shows the program's path is quoted in the Exec line and the link is
  // passed as one argument.
  EXPECT_NE(text.find("\" %u\n"), std::string::npos) << text;
}

TEST_F(SchemeRegistration, TheEntryIsAlsoTheLauncherInTheApplicationsMenuWithItsIcon) {
  // A 32x32 RGBA image, 4 bytes per pixel, with a uniform fill; only its size is checked later.
  Rgba32Icon icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0x80)};
  ASSERT_TRUE(make_desktop_scheme_registrar(handler_script(dir / "bin"), icon)->register_scheme("galvorue"));

  // As the desktop's own library reads it: shown in menus, filed under a category, with an icon.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr) << read_text(entry());
  EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(info)));
  EXPECT_STREQ(g_desktop_app_info_get_categories(info), "AudioVideo;Audio;Recorder;");
  GIcon* named = g_app_info_get_icon(G_APP_INFO(info));
  ASSERT_NE(named, nullptr);
  gchar* icon_name = g_icon_to_string(named);
  EXPECT_STREQ(icon_name, "galvorue");
  g_free(icon_name);
  g_object_unref(info);

  // The icon theme's place for the user's own icons holds that name, as a 32x32 image.
  const auto png = dir / "data" / "icons" / "hicolor" / "32x32" / "apps" / "galvorue.png";
  int width = 0, height = 0;
  // gdk_pixbuf_get_file_info reads only the file's header and returns null when the file is
  // missing or not an image it knows.
  ASSERT_NE(gdk_pixbuf_get_file_info(png.c_str(), &width, &height), nullptr) << png;
  EXPECT_EQ(std::pair(width, height), std::pair(32, 32));
}

TEST_F(SchemeRegistration, KeepsEveryOtherEntryOfMimeappsAndRewritesNothingWhenInPlace) {
  std::filesystem::create_directories(mimeapps().parent_path());
  // A user's list with a comment, other types' defaults, an older default for the scheme, an added
  // association and a removed one.
  std::ofstream(mimeapps()) << "# chosen by the user\n[Default Applications]\ntext/html=browser.desktop\n"
                               "x-scheme-handler/galvorue=old.desktop\n\n[Added Associations]\n"
                               "x-scheme-handler/galvorue=other.desktop;\nimage/png=viewer.desktop;\n\n"
                               "[Removed Associations]\naudio/ogg=player.desktop;\n";
  const auto script = handler_script(dir / "bin");
  auto registrar = make_desktop_scheme_registrar(script);
  ASSERT_TRUE(registrar->register_scheme("galvorue"));
  const std::string list = read_text(mimeapps());
  // The scheme's default becomes the handler alone, and the handler is put before other.desktop
  // among the added associations.
  for (const char* kept : {"# chosen by the user", "text/html=browser.desktop", "image/png=viewer.desktop;",
                           "[Removed Associations]\naudio/ogg=player.desktop;",
                           "x-scheme-handler/galvorue=galvorue-handler.desktop\n",
                           "x-scheme-handler/galvorue=galvorue-handler.desktop;other.desktop;\n"})
    EXPECT_NE(list.find(kept), std::string::npos) << kept << " in\n" << list;
  EXPECT_EQ(list.find("old.desktop"), std::string::npos);

  struct stat before_list {
  }, before_entry{}, after_list{}, after_entry{};
  ::stat(mimeapps().c_str(), &before_list);
  ::stat(entry().c_str(), &before_entry);
  // With everything already in place, a second registration must change neither file; comparing
  // inodes catches even a rewrite of identical content.
  ASSERT_TRUE(registrar->register_scheme("galvorue"));
  ::stat(mimeapps().c_str(), &after_list);
  ::stat(entry().c_str(), &after_entry);
  EXPECT_EQ(before_list.st_ino, after_list.st_ino);  // every write replaces the file
  EXPECT_EQ(before_entry.st_ino, after_entry.st_ino);
  EXPECT_EQ(read_text(mimeapps()), list);
  EXPECT_EQ(opened_with("galvorue://x"), (std::vector<std::string>{script.string(), "galvorue://x"}));
}

// A '%' would be read as a field code in the Exec line, and a desktop entry must be UTF-8; the
// second folder name ends in a byte that is not valid UTF-8.
TEST_F(SchemeRegistration, APathNoDesktopEntryCanStartIsRefusedAndNothingIsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"50%", "contains '%'"},
      {"caf\xe9", "is not valid UTF-8"},
  };
  for (const auto& [folder, problem] : cases) {
    SCOPED_TRACE(problem);
    const auto script = handler_script(dir / folder);
    auto registered = make_desktop_scheme_registrar(script)->register_scheme("galvorue");
    ASSERT_FALSE(registered);
    EXPECT_TRUE(registered.error().starts_with("Failed to register the galvorue scheme: the program's path " +
                                               problem))
        << registered.error();
    // Checked after each case, so the first refusal is also shown to have left nothing behind
    // before the second runs.
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(std::filesystem::exists(mimeapps()));
  }
}

TEST_F(SchemeRegistration, AFailureNamesTheStepAndTheCause) {
  std::filesystem::create_directories(dir / "data");
  // With config a plain file, no mimeapps.list can be created under it; the error must name that
  // file.
  std::ofstream(dir / "config") << "a file where the folder should be";
  auto registered = make_desktop_scheme_registrar(handler_script(dir / "bin"))->register_scheme("galvorue");
  ASSERT_FALSE(registered);
  EXPECT_NE(registered.error().find("mimeapps.list"), std::string::npos) << registered.error();

  std::ofstream(dir / "unreadable.list") << "[broken\n";
  // The config folder is now dir itself, where a malformed mimeapps.list is put; ScopedXdg
  // restores the earlier value when the test ends.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  std::filesystem::rename(dir / "unreadable.list", dir / "mimeapps.list");
  registered = make_desktop_scheme_registrar(handler_script(dir / "bin"))->register_scheme("galvorue");
  ASSERT_FALSE(registered);
  // The message names the file with its full path and then, after the colon, the cause.
  EXPECT_TRUE(registered.error().starts_with("Failed to read " + (dir / "mimeapps.list").string() + ": "))
      << registered.error();
  EXPECT_EQ(read_text(dir / "mimeapps.list"), "[broken\n");  // a file it cannot read is left alone
}

}  // namespace
}  // namespace galvorue::testing
