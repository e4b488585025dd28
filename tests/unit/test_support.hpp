// Helpers of the unit tests: catching what a descriptor receives, temporary
// directories, reading files and fixtures, and matchers for results.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/result.hpp"

namespace test_support {

// Sends everything written to `fd` (1 or 2) into a pipe until Take(), which
// gives it back and puts the descriptor back. A thread drains the pipe, so long
// texts cannot block the writer.
class CapturedFd {
public:
  explicit CapturedFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    int ends[2];
    if (::pipe(ends) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    saved_ = ::dup(fd_);
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
    reader_ = std::thread([this, read_end = ends[0]] {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(read_end, buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(read_end);
    });
  }
  CapturedFd(const CapturedFd &) = delete;
  CapturedFd &operator=(const CapturedFd &) = delete;
  ~CapturedFd() { restore(); }

  // Everything written so far; the descriptor goes back to where it was.
  std::string Take() {
    restore();
    return text_;
  }

private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(nullptr);
      ::dup2(saved_,
             fd_); // drops the last write end of the pipe, so the reader sees EOF
      ::close(saved_);
      saved_ = -1;
      reader_.join();
    }
  }

  int fd_;
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

// A new empty directory, removed with everything in it when dropped.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ghfeed-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string &Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
  std::string path_;
};

// Runs with the working directory set to `dir` and puts the old one back when
// dropped.
class ScopedCwd {
public:
  explicit ScopedCwd(const std::string &dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
  std::filesystem::path old_;
};

// The bytes of a file, or "<missing>".
inline std::string ReadFile(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "<missing>";
  }
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// The bytes of the fixture tests/data/`name`, or "<missing>".
inline std::string ReadFixture(std::string_view name) {
  return ReadFile(std::string(GHFEED_TEST_DATA) + "/" + std::string(name));
}

inline void WriteFile(const std::string &path, std::string_view text) {
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// A result that failed with exactly `message`.
MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg.has_value()) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "which failed with \"" << arg.error().message << "\"";
  return arg.error().message == message;
}

// A result that succeeded.
MATCHER(Succeeds, "succeeds") {
  if (!arg.has_value()) {
    *result_listener << "which failed with \"" << arg.error().message << "\"";
    return false;
  }
  return true;
}

} // namespace test_support
