/*
 * Formats log messages and hands each to the program's callback or, without one, writes it as a
 * stamped line to a file or standard error. Destination and name sit in one shared sink behind a
 * mutex, while the level is a separate atomic that Log itself does not consult. SetLog and the
 * QUORL_LOG variable both configure these; once SetLog has run, the variable is ignored.
 */
#include "net/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <sys/time.h>

namespace quorl {

std::atomic<int> g_LogLevel{QUORL_LOG_OFF};

namespace {

struct Sink {
    std::mutex mutex;
    quorl_log_callback callback = nullptr;
    void* user = nullptr;
    FILE* file = nullptr;  // QUORL_LOG's path, or null for standard error
    bool setByProgram = false;  // then QUORL_LOG is not read
#ifdef DRAQ_MD_LIBRARY
    const char* name = "md";
#else
    const char* name = "trader";
#endif
};

Sink& TheSink() {
    static Sink* sink = new Sink;  // never destroyed: logging may outlive static destruction
    return *sink;
}

const char* LevelName(int level) {
    switch (level) {
        case QUORL_LOG_ERROR: return "error";
        case QUORL_LOG_WARNING: return "warning";
        case QUORL_LOG_INFO: return "info";
        case QUORL_LOG_DEBUG: return "debug";
        default: return "trace";
    }
}

}  // namespace

int LogLevelByName(const char* name) {
    if (!name) return -1;
    // The index is the level, so the names must keep the order of the QUORL_LOG_ constants: "info"
    // gives 3, an unknown name or null gives -1.
    static const char* const names[] = {"off", "error", "warning", "info", "debug", "trace"};
    for (int i = 0; i < 6; ++i)
        if (strcmp(name, names[i]) == 0) return i;
    return -1;
}

void Log(int level, const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string longer;
    const char* text = line;
    // vsnprintf returns the full length without the terminator, so a text of 4096 characters
    // already loses one here: the string grows to 4097, is filled and is cut back to 4096. The
    // first pass used up the argument list, which has to be started again.
    if (n >= static_cast<int>(sizeof line)) {
        // Trace lines of large packages do not fit the stack buffer.
        longer.resize(static_cast<std::size_t>(n) + 1);
        va_start(args, format);
        vsnprintf(&longer[0], longer.size(), format, args);
        va_end(args);
        longer.resize(static_cast<std::size_t>(n));
        text = longer.c_str();
    }
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // Runs under the mutex, so callbacks never overlap; one that logs or calls SetLog would lock
    // the mutex its own thread already holds.
    if (sink.callback) {
        sink.callback(level, text, sink.user);
        return;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    FILE* out = sink.file ? sink.file : stderr;
    fprintf(out, "%s.%06ld %s [%s] %s\n", stamp, static_cast<long>(now.tv_usec), sink.name, LevelName(level), text);
    fflush(out);
}

void SetLogName(const char* name) {
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.name = name;
}

void SetLog(int level, quorl_log_callback callback, void* user) {
    Sink& sink = TheSink();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.callback = callback;
        sink.user = user;
        sink.setByProgram = true;
    }
    g_LogLevel.store(level < QUORL_LOG_OFF ? QUORL_LOG_OFF : level > QUORL_LOG_TRACE ? QUORL_LOG_TRACE : level,
                     std::memory_order_relaxed);
}

void LogFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* value = getenv("QUORL_LOG");
        if (!value || !*value) return;
        std::string text = value;
        std::string path;
        // Splits at the first colon only: "debug:/tmp/a:b" gives level debug and path /tmp/a:b,
        // and "debug:" an empty path, which leaves standard error.
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            path = text.substr(colon + 1);
            text.resize(colon);
        }
        const int level = LogLevelByName(text.c_str());
        if (level < 0) {
            fprintf(stderr, "QUORL_LOG: unknown level \"%s\" (off, error, warning, info, debug, trace)\n", text.c_str());
            return;
        }
        Sink& sink = TheSink();
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            if (sink.setByProgram) return;
        }
        if (!path.empty()) {
            FILE* file = fopen(path.c_str(), "a");
            if (!file) {
                fprintf(stderr, "QUORL_LOG: cannot open %s: %s\n", path.c_str(), strerror(errno));
                return;
            }
            std::lock_guard<std::mutex> lock(sink.mutex);
            sink.file = file;
        }
        // Stored last, so a failed open leaves the level as it was and newly enabled messages find
        // the file in place.
        g_LogLevel.store(level, std::memory_order_relaxed);
    });
}

}  // namespace quorl
