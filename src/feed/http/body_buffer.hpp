// The body of a response as it arrives, held once and never past its limit. A body of
// announced length within the limit goes straight into one string of that size; a body of
// unknown decoded length (gzip, or no Content-Length) goes into blocks of its own pages, joined
// into one string at the end while each block is given back, so that memory stays near the
// body's size instead of the twice its size that growing a string by copying costs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BodyBuffer {
public:
  // `limit`: the most bytes the body may have; `spare`: the capacity the final string keeps
  // after the body's bytes.
  BodyBuffer(std::size_t limit, std::size_t spare) : limit_(limit), spare_(spare) {}
  BodyBuffer(const BodyBuffer &) = delete;
  BodyBuffer &operator=(const BodyBuffer &) = delete;
  ~BodyBuffer();

  // Takes `length` bytes at once for a body announced that long (at most the limit).
  void ReserveAnnounced(std::size_t length);

  // Appends `bytes`; false (nothing appended) when the body would pass its limit. May throw
  // std::bad_alloc.
  [[nodiscard]] bool Append(std::string_view bytes);

  [[nodiscard]] std::size_t Size() const { return size_; }

  // The whole body, with `spare` bytes of capacity after it. The buffer is empty afterwards.
  [[nodiscard]] std::string Take();

private:
  struct Block {
    char *data = nullptr;
    std::size_t used = 0;
  };
  void releaseBlocks();

  std::size_t limit_;
  std::size_t spare_;
  std::size_t size_ = 0;
  bool announced_ = false;
  std::string direct_;        // the announced body
  std::vector<Block> blocks_; // the body of unknown length, in order
};
