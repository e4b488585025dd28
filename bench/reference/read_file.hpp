// Reads a whole file into memory, as a reader of a fetched body has it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string ReadWholeFile(const char *path) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  std::fseek(file, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::fseek(file, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror(path);
    std::exit(1);
  }
  std::fclose(file);
  return bytes;
}
