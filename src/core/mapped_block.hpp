#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace wrenlock
