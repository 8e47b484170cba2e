/*
 * Gives a test a directory with a unique name and whole-file helpers that take names relative to
 * it. The constructor creates it and the destructor removes the tree.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

void TempDir::write(std::string_view name, std::span<const std::uint8_t> contents) const {
  write(name, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

// A file that cannot be opened reads as an empty string; exists() tells the two apart.
std::string TempDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TempDir::exists(std::string_view name) const {
  return std::filesystem::exists(file(name));
}

long long TempDir::size(std::string_view name) const {
  struct stat info;
  return stat(file(name).c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A directory that is already there is no error.
std::string TempDir::make_directory(std::string_view name) const {
  std::filesystem::create_directories(file(name));
  return file(name);
}

}  // namespace test_support
