// TempDir: a fresh folder under the system's temporary directory for one test,
// removed with everything in it when the object goes.
//
//   TempDir dir;
//   std::string db = dir.path() + "/elvane.db";
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace elvane::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "elvane-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace elvane::testing
