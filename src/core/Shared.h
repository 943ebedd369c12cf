#pragma once

#include <mutex>
#include <utility>

// A value shared by several threads: every read returns a copy and every write replaces it under a lock.
template <class T> class Shared {
public:
    Shared() = default;
    Shared(T value) : m_value(std::move(value)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    operator T() const { return get(); }
    Shared& operator=(T value) {
        set(std::move(value));
        return *this;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
