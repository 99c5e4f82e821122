// The one temporary-directory fixture of the tests (and benchmarks): a fresh
// directory under the system's temporary directory ($TMPDIR, else /tmp),
// known by its real path, removed with everything below it at the end (after
// giving back the permissions a test may have taken away).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kiv::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kiv-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    std::error_code ec;
    allowRemoval(path_);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `rel` below the directory.
  std::string at(std::string_view rel) const { return path_ + "/" + std::string(rel); }
  // Writes a file, making the directories on its way; returns its path.
  std::string write(std::string_view rel, std::string_view content) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
  }
  // Makes a directory and its parents; returns its path.
  std::string mkdir(std::string_view rel) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  // Every directory below `dir` becomes the owner's to list and empty again.
  static void allowRemoval(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) allowRemoval(it->path());
    }
  }

  std::string path_;
};

}  // namespace kiv::test
