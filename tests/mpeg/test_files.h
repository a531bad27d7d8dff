// Temporary files for the tests: every test writes under its own fresh
// directory, removed when it ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "source/io_callbacks.h"
#include "source/source_reader.h"

namespace tavrik::mpeg::test {

// Creates a fresh directory from a mkdtemp pattern when constructed and removes it, with
// everything under it, when destroyed; copying is deleted so that no two objects remove the same
// directory.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-mpeg-XXXXXX").string();
    // mkdtemp fills in the trailing Xs in place, so pattern then holds the created name; if it
    // fails, Path stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~TempDir() {
    // Passing an error_code makes remove_all report failure here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (std::filesystem::path(Path) / name).string(); }

  // Creates or truncates the file and writes the bytes unchanged; the write is not checked, so the
  // path comes back either way.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string Path;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a path that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// memoryFlag 0 reads through the file on demand, as streamed sounds do.
inline std::unique_ptr<source::SourceReader> OpenReader(const std::string& path, int32_t memoryFlag = 1) {
  return std::make_unique<source::SourceReader>(path.c_str(), memoryFlag, source::DefaultCallbacks());
}

}  // namespace tavrik::mpeg::test
