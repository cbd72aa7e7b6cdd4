#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>

namespace wrenlock {

// Zeroed memory mapped for one owner alone: freeing it gives it back to the system at once,
// which a block freed into a finished thread's heap would not. Null when the mapping fails.
class MappedBlock {
  public:
    MappedBlock() = default;
    explicit MappedBlock(std::size_t size);
    MappedBlock(MappedBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedBlock& operator=(MappedBlock&& other) noexcept;
    ~MappedBlock();
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Memory for containers of a short-lived thread, each block mapped on its own: freed, it goes
// back to the system at once. What a thread allocates from the heap stays in its own arena
// after the thread ends, up to the most it ever held, where no later allocation of another
// thread reuses it. Meant as the upstream of a pool resource, which asks for large blocks.
class MappedResource : public std::pmr::memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace wrenlock
