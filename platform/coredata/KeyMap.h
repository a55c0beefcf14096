#pragma once
// An open-addressing hash map from non-zero 64-bit keys to small values, for the
// store's hot lookups (registered objects, members of to-many sets): one flat array,
// no node per entry. Erasing shifts the following entries back, so there are no
// tombstones to sweep.
#include <cstdint>
#include <vector>

namespace cd {

template <class V> class KeyMap {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    V* find(std::uint64_t key) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key == 0) return nullptr;
        }
    }
    const V* find(std::uint64_t key) const { return const_cast<KeyMap*>(this)->find(key); }
    bool contains(std::uint64_t key) const { return find(key) != nullptr; }

    // False (and nothing changed) when the key is present.
    bool insert(std::uint64_t key, V value) {
        reserveOneMore();
        std::size_t i = home(key);
        for (; slots_[i].key != 0; i = (i + 1) & mask())
            if (slots_[i].key == key) return false;
        slots_[i] = {key, value};
        ++size_;
        return true;
    }
    void set(std::uint64_t key, V value) {
        reserveOneMore();
        std::size_t i = home(key);
        for (; slots_[i].key != 0; i = (i + 1) & mask())
            if (slots_[i].key == key) {
                slots_[i].value = value;
                return;
            }
        slots_[i] = {key, value};
        ++size_;
    }

    bool erase(std::uint64_t key) { return eraseIf(key, [](const V&) { return true; }); }
    // Erases the entry of the key when its value passes the test.
    template <class Test> bool eraseIf(std::uint64_t key, Test&& test) {
        if (slots_.empty()) return false;
        std::size_t i = home(key);
        for (;; i = (i + 1) & mask()) {
            if (slots_[i].key == key) break;
            if (slots_[i].key == 0) return false;
        }
        if (!test(slots_[i].value)) return false;
        // Move back every following entry of the run that may sit in the freed slot.
        for (std::size_t j = (i + 1) & mask(); slots_[j].key != 0; j = (j + 1) & mask()) {
            std::size_t h = home(slots_[j].key);
            if (((j - h) & mask()) >= ((j - i) & mask())) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = {};
        --size_;
        return true;
    }

    void clear() {
        slots_.clear();
        size_ = 0;
    }

    template <class F> void forEach(F&& f) const {
        for (const auto& s : slots_)
            if (s.key != 0) f(s.key, s.value);
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        V value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(std::uint64_t key) const {
        key ^= key >> 29;
        key *= 0xbf58476d1ce4e5b9ULL;
        key ^= key >> 32;
        return static_cast<std::size_t>(key) & mask();
    }
    void reserveOneMore() {
        if ((size_ + 1) * 4 <= slots_.size() * 3) return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 8 : old.size() * 2, Slot{});
        for (const auto& s : old)
            if (s.key != 0) {
                std::size_t i = home(s.key);
                while (slots_[i].key != 0) i = (i + 1) & mask();
                slots_[i] = s;
            }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace cd
