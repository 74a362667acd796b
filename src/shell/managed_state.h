#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace qv::shell {

// State that the application hands to the shell once and looks up by its type
// from any thread. The first value of a type stays; a later one is dropped.
class ManagedState {
 public:
  // Builds a T from `args` and keeps it unless a T is already kept. True when
  // this one was kept.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The kept T, or null. It lives as long as the application.
  template <class T>
  T* get() const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace qv::shell
