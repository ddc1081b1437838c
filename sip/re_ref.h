// SPDX-License-Identifier: Apache-2.0
// re_ref.h: libre's headers in the order they need, and one owning reference
// to a reference-counted libre object (released with mem_deref).
#ifndef SIP_RE_REF_H
#define SIP_RE_REF_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
// clang-format off: libre's umbrella header wants the integer types first
#include <re.h>
// clang-format on

#include <utility>

namespace sipcard {

template <class T> class ReRef {
  public:
    ReRef() = default;
    explicit ReRef(T* p) : p_(p) {}
    ~ReRef() { reset(); }
    ReRef(ReRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ReRef& operator=(ReRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ReRef(const ReRef&) = delete;
    ReRef& operator=(const ReRef&) = delete;

    T* get() const { return p_; }
    T** out() { // for libre's allocating functions; releases what was held
        reset();
        return &p_;
    }
    void reset() { p_ = static_cast<T*>(mem_deref(p_)); }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

} // namespace sipcard

#endif
