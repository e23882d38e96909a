// Large bodies in anonymous mappings with transparent huge pages: far fewer
// page faults and TLB misses than small pages, which on virtual machines made
// filling and then writing 200 MiB several times slower.
#include "platform/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "errno_text.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL, which is harmless
#endif

namespace platform {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kPopulateStep = 8 * kHugePage;
}  // namespace

ByteBuffer::~ByteBuffer() {
  stop_populating();
  if (data_ != nullptr) {
    ::munmap(data_, mapped_);
  }
}

void ByteBuffer::stop_populating() {
  if (populate_.joinable()) {
    populate_stop_->store(true, std::memory_order_relaxed);
    populate_.join();
  }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      populate_(std::move(other.populate_)),
      populate_stop_(std::move(other.populate_stop_)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    ByteBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    populate_ = std::move(other.populate_);
    populate_stop_ = std::move(other.populate_stop_);
  }
  return *this;
}

Status ByteBuffer::reserve(std::size_t capacity, std::size_t expected) {
  if (data_ != nullptr) {
    return fail("buffer already reserved");
  }
  if (capacity == 0) {
    capacity = 1;
  }
  std::size_t mapped = (capacity + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so that the block can start on a huge-page
  // boundary whatever address the kernel picks; the ends are given back.
  void* area =
      ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) {
    return fail(detail::errno_text(errno));
  }
  auto start = reinterpret_cast<std::uintptr_t>(area);
  auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) {
    ::munmap(area, aligned - start);
  }
  if (std::size_t tail = start + mapped + kHugePage - (aligned + mapped); tail > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + mapped), tail);
  }
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, mapped, MADV_HUGEPAGE);  // advice only: without huge pages it still works
  data_ = static_cast<char*>(block);
  if (expected > 0) {
    // Made resident on a helper thread while the data is still on its way;
    // appends that overtake it simply fault their pages in themselves.
    std::size_t resident = std::min((std::min(expected, capacity) + kHugePage - 1) / kHugePage * kHugePage, mapped);
    populate_stop_ = std::make_unique<std::atomic<bool>>(false);
    populate_ = std::thread([start = data_, resident, stop = populate_stop_.get()] {
      for (std::size_t done = 0; done < resident && !stop->load(std::memory_order_relaxed); done += kPopulateStep) {
        ::madvise(start + done, std::min(kPopulateStep, resident - done), MADV_POPULATE_WRITE);
      }
    });
  }
  capacity_ = capacity;
  mapped_ = mapped;
  return {};
}

std::size_t ByteBuffer::append(std::string_view bytes) {
  std::size_t taken = std::min(bytes.size(), capacity_ - size_);
  if (taken > 0) {
    std::memcpy(data_ + size_, bytes.data(), taken);
    size_ += taken;
  }
  return taken;
}

}  // namespace platform
