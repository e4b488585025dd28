#include "feed/http/body_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

// Mapped directly, so that giving a block back returns its pages to the system at once (the
// C library's heap could keep them).
constexpr std::size_t kBlockSize = 1u << 20;

char *mapBlock() {
  void *pages =
      ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return static_cast<char *>(pages);
}

// Asks the kernel to back a large body buffer with huge pages where it can: filling a buffer
// of hundreds of megabytes page by page costs a page fault every 4 KiB, which on some machines
// takes longer than reading the feed. Only advice: where the kernel has no such pages nothing
// changes.
void adviseHugePages(std::string &buffer) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t end = begin + buffer.capacity();
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) {
    (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)buffer;
#endif
}

} // namespace

BodyBuffer::~BodyBuffer() { releaseBlocks(); }

void BodyBuffer::releaseBlocks() {
  for (Block &block : blocks_) {
    (void)::munmap(block.data, kBlockSize);
  }
  blocks_.clear();
}

void BodyBuffer::ReserveAnnounced(std::size_t length) {
  // Memory reserved but never written is never made resident, so a server that announces
  // more than it sends costs only address space.
  direct_.reserve(std::min(length, limit_) + spare_);
  adviseHugePages(direct_);
  announced_ = true;
}

bool BodyBuffer::Append(std::string_view bytes) {
  if (bytes.size() > limit_ - size_) {
    return false;
  }
  size_ += bytes.size();
  if (announced_ && blocks_.empty() &&
      direct_.size() + bytes.size() + spare_ <= direct_.capacity()) {
    direct_.append(bytes);
    return true;
  }
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().used == kBlockSize) {
      blocks_.reserve(blocks_.size() + 1); // may throw before the block is mapped
      blocks_.push_back(Block{mapBlock(), 0});
    }
    Block &block = blocks_.back();
    const std::size_t piece = std::min(bytes.size(), kBlockSize - block.used);
    std::memcpy(block.data + block.used, bytes.data(), piece);
    block.used += piece;
    bytes.remove_prefix(piece);
  }
  return true;
}

std::string BodyBuffer::Take() {
  if (blocks_.empty()) {
    if (direct_.capacity() < direct_.size() + spare_) {
      direct_.reserve(direct_.size() + spare_);
    }
    size_ = 0;
    return std::move(direct_);
  }
  std::string body;
  body.reserve(size_ + spare_);
  adviseHugePages(body);
  body.append(direct_);
  direct_ = std::string();
  for (Block &block : blocks_) {
    body.append(block.data, block.used);
    (void)::munmap(block.data, kBlockSize);
    block.data = nullptr;
  }
  blocks_.clear();
  size_ = 0;
  return body;
}
