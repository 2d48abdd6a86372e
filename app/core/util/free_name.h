#pragma once

// A new file never replaces anything: it takes the name itself, else the base followed by
// " (2)", " (3)"… and the extension, at the first name under which nothing, file or folder,
// exists. The name is taken by creating the file exclusively, so two writers at once never
// share one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The n-th name tried, from 1: the name itself, then "base (n).ext". The extension starts at
// the last dot unless that dot is the first character.
std::string numberedName(std::string_view name, int n);

// A file created exclusively and not through a link, open for writing.
class FreeFile {
 public:
  FreeFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  FreeFile(FreeFile&& other) noexcept;
  FreeFile& operator=(FreeFile&&) = delete;
  ~FreeFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Writes everything and closes; false (and the file removed) on a failure.
  bool write(std::string_view bytes);
  // Copies the file at `source` in and closes; false (and the file removed) on a failure.
  bool copyFrom(const std::filesystem::path& source);

 private:
  bool finish(bool ok);

  std::filesystem::path path_;
  int fd_;
};

// Throws std::system_error for anything other than a taken name (a missing or unwritable
// folder).
FreeFile createFreeFile(const std::filesystem::path& dir, std::string_view name, int mode = 0666);

// The path written, or none on a failure.
std::optional<std::filesystem::path> writeToFreeName(const std::filesystem::path& dir,
                                                     std::string_view name, std::string_view bytes);
std::optional<std::filesystem::path> copyToFreeName(const std::filesystem::path& dir,
                                                    std::string_view name,
                                                    const std::filesystem::path& source);
// Renames `source` in without replacing anything (copied and removed across file systems).
std::optional<std::filesystem::path> moveToFreeName(const std::filesystem::path& dir,
                                                    std::string_view name,
                                                    const std::filesystem::path& source);

}  // namespace app
