#ifndef TESTS_SUPPORT_LOGLINES_H
#define TESTS_SUPPORT_LOGLINES_H

// A library log's lines, kept as an application's callback would take them.

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct LogLines {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;

    static void Take(int level, const char* line, void* user) {
        LogLines* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(level, line);
    }
    // Lines at the level that hold part.
    int Count(int level, const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines)
            if (l.first == level && l.second.find(part) != std::string::npos) ++n;
        return n;
    }
    // Lines at any level that hold part.
    int Anywhere(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines)
            if (l.second.find(part) != std::string::npos) ++n;
        return n;
    }
    // Waits until at least count lines at the level hold part.
    bool WaitCount(int level, const std::string& part, int count,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Count(level, part) < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
};

}  // namespace testing_support

#endif
