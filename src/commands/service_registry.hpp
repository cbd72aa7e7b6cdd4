#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace wrenlock {

// Shared services by type, at most one per type; registering a second value of a registered
// type keeps the first.
class ServiceRegistry {
  public:
    template <class T>
    void add(std::shared_ptr<T> service) {
        std::lock_guard lock(mutex_);
        services_.try_emplace(std::type_index(typeid(T)),
                              std::static_pointer_cast<void>(std::move(service)));
    }

    void* find(std::type_index type) const {
        std::lock_guard lock(mutex_);
        auto it = services_.find(type);
        return it == services_.end() ? nullptr : it->second.get();
    }

    template <class T>
    T* get() const {
        return static_cast<T*>(find(std::type_index(typeid(T))));
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace wrenlock
