// Shared helpers of the test suites: temporary folders and file bytes.
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zt::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      fPath = base / ("zt-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(fPath)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return fPath; }
  // The folder as the programs write folders: with a trailing "/".
  std::string dir() const { return fPath.string() + "/"; }
  std::string file(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zt::test
