#pragma once
// One growable-in-place block of bytes for large bodies: its room is reserved
// once as address space, so appending never moves or copies what it holds.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/result.hpp"

namespace platform {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Reserves room for `capacity` bytes, once, before any append. The first
  // `expected` bytes are made resident in the background, ahead of the data;
  // the rest of the room costs memory only as it fills.
  [[nodiscard]] Status reserve(std::size_t capacity, std::size_t expected = 0);
  // Appends what fits in the room left; answers how many bytes it took.
  std::size_t append(std::string_view bytes);

  [[nodiscard]] std::string_view view() const { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] bool reserved() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;
  std::thread populate_;
  std::unique_ptr<std::atomic<bool>> populate_stop_;
  void stop_populating();
};

}  // namespace platform
