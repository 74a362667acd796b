#pragma once

#include <glib-object.h>

#include <utility>

namespace qv::shell {

// Owns one counted reference to a value whose type has its own ref and unref,
// and drops it when it goes. `adopt` takes over a reference the caller already
// holds (a "transfer full" result); `retain` takes a new one. Copies count.
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* value) { return RefPtr(value); }
  static RefPtr retain(T* value) { return RefPtr(value ? Ref(value) : nullptr); }
  RefPtr(const RefPtr& other) : value_(other.value_ ? Ref(other.value_) : nullptr) {}
  RefPtr(RefPtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~RefPtr() {
    if (value_) Unref(value_);
  }
  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  explicit RefPtr(T* value) : value_(value) {}
  T* value_ = nullptr;
};

namespace detail {
template <class T>
T* object_ref(T* object) {
  return static_cast<T*>(g_object_ref(object));
}
template <class T>
void object_unref(T* object) {
  g_object_unref(object);
}
}  // namespace detail

// The same for a GObject.
template <class T>
using GObjectPtr = RefPtr<T, detail::object_ref<T>, detail::object_unref<T>>;

// One signal handler on an object that may outlive whoever connected it (a
// process-wide object such as the default web context): disconnected when this
// goes, so that the handler never runs for an owner that is gone.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer object, gulong id) : object_(GObjectPtr<GObject>::retain(G_OBJECT(object))), id_(id) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept
      : object_(std::move(other.object_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    disconnect();
    object_ = std::move(other.object_);
    id_ = std::exchange(other.id_, 0);
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (object_ && id_ != 0 && g_signal_handler_is_connected(object_.get(), id_)) {
      g_signal_handler_disconnect(object_.get(), id_);
    }
    id_ = 0;
    object_ = {};
  }

 private:
  GObjectPtr<GObject> object_;
  gulong id_ = 0;
};

// The same for the boxed and plain GLib types that have their own unref.
template <class T, void (*Unref)(T*)>
class GPtr {
 public:
  GPtr() = default;
  explicit GPtr(T* value) : value_(value) {}
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  GPtr(GPtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  GPtr& operator=(GPtr&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~GPtr() {
    if (value_) Unref(value_);
  }
  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T* release() { return std::exchange(value_, nullptr); }
  // Where a call that gives a new value through a pointer puts it (a GError**,
  // a gchar** of contents); what this held goes first.
  T** out() {
    if (value_) Unref(std::exchange(value_, nullptr));
    return &value_;
  }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  T* value_ = nullptr;
};

inline void free_error(GError* e) { g_error_free(e); }
inline void free_chars(char* s) { g_free(s); }
using ErrorPtr = GPtr<GError, free_error>;
using CharsPtr = GPtr<char, free_chars>;
using BytesPtr = GPtr<GBytes, g_bytes_unref>;
using SourcePtr = GPtr<GSource, g_source_unref>;
using VariantPtr = GPtr<GVariant, g_variant_unref>;

}  // namespace qv::shell
