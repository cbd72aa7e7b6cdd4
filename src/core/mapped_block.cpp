/*
 * Takes memory straight from mmap and returns it with munmap, as a movable block that stays empty
 * on failure or as a memory resource that throws std::bad_alloc.
 */
#include "core/mapped_block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace wrenlock {

MappedBlock::MappedBlock(std::size_t size) {
    if (size == 0) return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
    // Without this check a self-move would unmap the block and keep its address.
    if (this != &other) {
        if (data_ != nullptr) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedBlock::~MappedBlock() {
    if (data_ != nullptr) munmap(data_, size_);
}

void* MappedResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    // A mapping is page aligned, which covers any alignment a container asks for.
    if (alignment > 4096) throw std::bad_alloc();
    // mmap refuses length 0, so a request for 0 bytes maps 1, which occupies a whole page.
    void* p = mmap(nullptr, std::max<std::size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void MappedResource::do_deallocate(void* p, std::size_t bytes, std::size_t) {
    // Must match do_allocate's minimum: munmap with length 0 fails, leaving that page mapped.
    munmap(p, std::max<std::size_t>(bytes, 1));
}

}  // namespace wrenlock
