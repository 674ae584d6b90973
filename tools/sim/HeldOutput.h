#ifndef TOOLS_SIM_HELDOUTPUT_H
#define TOOLS_SIM_HELDOUTPUT_H

// A session's output held for its batch or its commit: frames are built in
// place at its end (Room, then Commit), so that a frame is copied once, when
// the whole batch goes to the socket. Unlike a vector it leaves the room it
// grows by unwritten.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sim {

class HeldOutput {
public:
    HeldOutput() = default;
    HeldOutput(HeldOutput&& other) noexcept { Swap(other); }
    HeldOutput& operator=(HeldOutput&& other) noexcept {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;
    ~HeldOutput() { Free(); }

    // At least n writable bytes past the end, or nullptr when no memory can
    // be had (nothing is lost: what is held stays as it was).
    char* Room(std::size_t n) {
        if (m_nCapacity - m_nSize < n) {
            std::size_t capacity = m_nCapacity ? m_nCapacity : kFirstCapacity;
            while (capacity - m_nSize < n) capacity *= 2;
            char* grown = static_cast<char*>(realloc(m_pBytes, capacity));
            if (!grown) return nullptr;
            m_pBytes = grown;
            m_nCapacity = capacity;
        }
        return m_pBytes + m_nSize;
    }
    // Takes n bytes written into the room as held.
    void Commit(std::size_t n) { m_nSize += n; }
    // false, and nothing held, when no memory can be had.
    bool Append(const char* bytes, std::size_t n) {
        char* room = Room(n);
        if (!room) return false;
        memcpy(room, bytes, n);
        m_nSize += n;
        return true;
    }

    const char* Data() const { return m_pBytes; }
    std::size_t Size() const { return m_nSize; }
    bool Empty() const { return m_nSize == 0; }
    // Empties, keeping the memory for the next batch.
    void Clear() { m_nSize = 0; }
    // Empties and gives the memory back.
    void Release() {
        Free();
        m_pBytes = nullptr;
        m_nSize = m_nCapacity = 0;
    }

private:
    static constexpr std::size_t kFirstCapacity = 16384;

    void Free() { free(m_pBytes); }
    void Swap(HeldOutput& other) noexcept {
        std::swap(m_pBytes, other.m_pBytes);
        std::swap(m_nSize, other.m_nSize);
        std::swap(m_nCapacity, other.m_nCapacity);
    }

    char* m_pBytes = nullptr;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
};

}  // namespace sim

#endif
