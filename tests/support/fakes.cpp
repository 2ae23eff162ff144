/*
 * Implements the temporary-folder fixture and the small file helpers that the suites share for
 * reading, writing and checking files.
 */
#include "support/fakes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace galvorue::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "galvorue-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, which is why pattern must be a mutable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are restored on the top folder first, so removal can still work after a test has
  // locked it. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

// A missing file gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Keeps only the permission and special bits, so a regular file with mode 0100644 gives 0644. A
// failed stat gives 0.
unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace galvorue::testing
