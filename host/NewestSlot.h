// A slot one thread fills and another empties where only the newest value counts: a value put
// while the last one is still untaken replaces it (and is counted), so the taker is never more
// than one value behind and nothing queues. qor-live's camera thread hands the show its frames
// through one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace qor {

template <class T> class NewestSlot {
public:
    // Puts `value`, replacing one not taken yet.
    void put(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value_) ++replaced_;
        value_ = std::move(value);
    }

    // The newest value put since the last take, if any.
    std::optional<T> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<T> taken = std::move(value_);
        value_.reset();
        return taken;
    }

    // Values put and replaced before anyone took them.
    uint64_t replaced() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return replaced_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
    uint64_t replaced_ = 0;
};

} // namespace qor
