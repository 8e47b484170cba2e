// A fresh directory under $TMPDIR (or /tmp) for one test, removed with everything in it when the
// fixture goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of a name inside the directory.
  std::string file(std::string_view name) const;

  // Writes (replacing) or reads a whole file inside the directory.
  void write(std::string_view name, std::string_view contents) const;
  void write(std::string_view name, std::span<const std::uint8_t> contents) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Size in bytes, -1 when the file does not exist.
  long long size(std::string_view name) const;
  // Makes a subdirectory (with its parents).
  std::string make_directory(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace test_support
