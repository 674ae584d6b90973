#include "SimLog.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

namespace {

// Queued lines, each as its level, its length and its text. The writer
// swaps the queue for an empty buffer and writes outside the lock, so that
// both buffers keep their room and a line costs the loop one copy.
class LogWriter {
public:
    LogWriter() : m_Thread([this] { Run(); }) {}
    ~LogWriter() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopping = true;
        }
        m_Wake.notify_one();
        m_Thread.join();
    }

    void Queue(int level, const char* text, std::size_t length) {
        Header h{level, length};
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Queued.size() + sizeof h + length > kLogBacklog) {
                ++m_nDropped;
                return;
            }
            const std::size_t at = m_Queued.size();
            m_Queued.resize(at + sizeof h + length);
            memcpy(&m_Queued[at], &h, sizeof h);
            memcpy(&m_Queued[at + sizeof h], text, length);
            ++m_nQueued;
            wake = m_bIdle;
            m_bIdle = false;
        }
        if (wake) m_Wake.notify_one();
    }

    void Flush() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const uint64_t target = m_nQueued;
        m_Done.wait(lock, [&] { return m_nWritten >= target || m_bStopping; });
    }

private:
    struct Header {
        int level;
        std::size_t length;
    };

    void Run() {
        std::vector<char> writing;
        std::string line;
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [this] { return !m_Queued.empty() || m_bStopping; });
            if (m_Queued.empty()) return;  // stopping, all written
            writing.swap(m_Queued);
            const uint64_t dropped = m_nDropped;
            m_nDropped = 0;
            lock.unlock();
            uint64_t lines = 0;
            for (std::size_t at = 0; at < writing.size(); ++lines) {
                Header h;
                memcpy(&h, &writing[at], sizeof h);
                line.assign(&writing[at + sizeof h], h.length);
                quorl::Log(h.level, "%s", line.c_str());
                at += sizeof h + h.length;
            }
            writing.clear();
            if (dropped)
                quorl::Log(QUORL_LOG_WARNING, "%llu log lines dropped: the log's destination did not keep up",
                           static_cast<unsigned long long>(dropped));
            lock.lock();
            m_nWritten += lines;
            if (m_Queued.empty()) m_bIdle = true;
            m_Done.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    std::vector<char> m_Queued;
    uint64_t m_nQueued = 0, m_nWritten = 0, m_nDropped = 0;
    bool m_bIdle = true;  // the writer waits for lines
    bool m_bStopping = false;
    std::thread m_Thread;
};

LogWriter& Writer() {
    // Destroyed at exit, after it has written what was queued.
    static LogWriter writer;
    return writer;
}

}  // namespace

void LogLater(int level, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof line) {
        Writer().Queue(level, line, static_cast<std::size_t>(n));
        return;
    }
    // A rare long line (a long path, say) in full.
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(&longer[0], longer.size(), format, args);
    va_end(args);
    Writer().Queue(level, longer.data(), static_cast<std::size_t>(n));
}

void FlushLog() { Writer().Flush(); }

}  // namespace sim
