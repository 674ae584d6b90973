#include "SimStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <cstring>
#include <fstream>

#include "DRAQ/DRAQRecordCodec.h"
#include "SimLog.h"

namespace sim {

namespace {

const int kLogPageLimit = 2 * SimStore::kCheckpointPages;  // 128 MiB: a commit waits for a checkpoint

// Marks the file as the simulator's ("QRLS").
const int kApplicationId = 0x51524C53;

// The insert statements give their values by position, without column names, so the column order
// here must match the bind indexes in the save methods. The constructor runs this text only for a
// new file and migrates nothing: a changed table needs a new kFormatVersion, or older files would
// pass the version check with the wrong columns.
const char kSchema[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE account(investor TEXT PRIMARY KEY, password TEXT NOT NULL, balance REAL NOT NULL,"
    " closed_pl REAL NOT NULL, fee REAL NOT NULL, margin REAL NOT NULL, frozen REAL NOT NULL);"
    "CREATE TABLE position(investor TEXT NOT NULL, instrument TEXT NOT NULL, side TEXT NOT NULL,"
    " qty INTEGER NOT NULL, yd_qty INTEGER NOT NULL, closing INTEGER NOT NULL, cost REAL NOT NULL,"
    " margin REAL NOT NULL, PRIMARY KEY(investor, instrument, side));"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, investor TEXT NOT NULL, side TEXT NOT NULL,"
    " offset TEXT NOT NULL, price_type TEXT NOT NULL, price REAL NOT NULL, qty INTEGER NOT NULL,"
    " qty_left INTEGER NOT NULL, status TEXT NOT NULL, frozen_margin REAL NOT NULL, record BLOB NOT NULL);"
    "CREATE TABLE trade(investor TEXT NOT NULL, seq INTEGER NOT NULL, record BLOB NOT NULL,"
    " PRIMARY KEY(investor, seq));"
    "CREATE TABLE detail(investor TEXT NOT NULL, seq INTEGER NOT NULL, record BLOB NOT NULL,"
    " PRIMARY KEY(investor, seq));"
    "CREATE TABLE flow(flow TEXT NOT NULL, seq INTEGER NOT NULL, kind INTEGER NOT NULL, tag INTEGER NOT NULL,"
    " fields BLOB NOT NULL, PRIMARY KEY(flow, seq));";

// Takes the length from SQLite rather than from a terminator, so text containing a zero byte comes
// back whole. NULL becomes an empty string.
std::string Column(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

// Reads back what the one-character Bind stored; an empty column gives '\0' instead of reading
// past the text.
char Char(sqlite3_stmt* s, int column) {
    const std::string text = Column(s, column);
    return text.empty() ? '\0' : text[0];
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may change or go
// before the statement is stepped.
void Bind(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The copy matters here: c is a parameter and is gone when this function returns, before Step
// runs.
void Bind(sqlite3_stmt* s, int index, char c) { sqlite3_bind_text(s, index, &c, 1, SQLITE_TRANSIENT); }

// Records are kept in their wire encoding: a fraction of their size in memory.
template <class Record>
void BindRecord(sqlite3_stmt* s, int index, const Record& r) {
    char encoded[8188];
    const int n = DRAQEncode(r, encoded, sizeof encoded);
    // The buffer lives on this function's stack and the statement is stepped later by the caller,
    // so SQLite has to take its own copy.
    sqlite3_bind_blob(s, index, encoded, n > 0 ? n : 0, SQLITE_TRANSIENT);
}

// The write-ahead log, written in one system call per commit. SQLite
// writes each page of a commit to the log with two writes of its own; on
// a virtual machine those calls cost more than the rest of the commit. The
// log file of a connection opened through this file system gathers
// consecutive writes and hands them to the system's file system at once:
// before any other use of the file, and as soon as a transaction's last
// frame is whole, so that a commit is in the operating system's hands
// before SQLite shows it to readers or reports it done (a failed write
// fails the commit), and survives the process being killed before its
// output leaves.
const char kVfsName[] = "quorl-sim";
// The system file system writes less than 128 KiB per call.
const std::size_t kGatherRoom = 124u << 10;

// The object SQLite sees as its file. base must stay the first member, since Of casts the
// sqlite3_file pointer straight to this type. While used is above zero, buffer[0] to buffer[used -
// 1] hold the bytes of the file from offset at onwards, without a hole.
struct GatheringFile {
    sqlite3_file base;
    sqlite3_file* real;  // the system file system's file, after this struct
    bool gathering;      // the write-ahead log
    bool commitFrame;    // the header of a transaction's last frame was just gathered
    char* buffer;
    std::size_t used, room;
    sqlite3_int64 at;  // file offset of buffer[0]
};

// Looks up the default file system once and keeps it. GatheringVfs registers its own as a
// non-default one, so this remains the system's.
sqlite3_vfs* RealVfs() {
    static sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    return real;
}

// Writes the gathered bytes at their offset and reports the result to the operation that caused
// the flush. The buffer counts as empty afterwards even if the write failed, so a later call does
// not send the same bytes again; the caller must therefore pass the error on.
int Flush(GatheringFile* f) {
    if (f->used == 0) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->buffer, static_cast<int>(f->used), f->at);
    f->used = 0;
    return rc;
}

GatheringFile* Of(sqlite3_file* file) { return reinterpret_cast<GatheringFile*>(file); }

// Flushes before closing, because gathered bytes exist nowhere else. The real file is closed and
// the buffer freed even when the flush fails, and the flush's error is the one returned, as it
// means lost log data.
int GClose(sqlite3_file* file) {
    GatheringFile* f = Of(file);
    const int flushed = Flush(f);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    free(f->buffer);
    f->buffer = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}
// SQLite may read back frames it has just written, and the real file has them only after a flush.
int GRead(sqlite3_file* file, void* out, int n, sqlite3_int64 offset) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xRead(f->real, out, n, offset);
}
// Appends to the buffer while writes follow each other, and flushes when one does not fit or
// starts elsewhere. With 4096-byte pages a log starts with 32 bytes at offset 0, then a frame
// header at 32, its page at 56 and the next header at 4152: each offset equals at + used, so they
// gather into one write.
int GWrite(sqlite3_file* file, const void* data, int n, sqlite3_int64 offset) {
    GatheringFile* f = Of(file);
    if (!f->gathering) return f->real->pMethods->xWrite(f->real, data, n, offset);
    const std::size_t size = static_cast<std::size_t>(n);
    // A write elsewhere, such as a restart at the beginning of the log, ends the run: the buffer
    // can describe only one unbroken range. The old bytes go out first, which keeps the order in
    // which SQLite wrote them.
    if (f->used > 0 && offset != f->at + static_cast<sqlite3_int64>(f->used)) {
        const int rc = Flush(f);
        if (rc != SQLITE_OK) return rc;
    }
    // The room is 124 * 1024 = 126976 bytes and a frame with a 4096-byte page takes 24 + 4096 =
    // 4120. After the 32-byte log header, 30 frames and the 31st header make 123656 bytes; the
    // 31st page would bring it to 127752, so the buffer is flushed and that page starts a new run.
    if (f->used + size > f->room) {
        const int rc = Flush(f);
        if (rc != SQLITE_OK) return rc;
        // A write larger than the whole buffer goes directly to the file. The flush just above has
        // already sent what came before it.
        if (size > f->room) {
            f->commitFrame = false;  // everything gathered is written with it
            return f->real->pMethods->xWrite(f->real, data, n, offset);
        }
    }
    // An empty buffer has no position yet; the first write into it sets the offset the later ones
    // are compared with.
    if (f->used == 0) f->at = offset;
    memcpy(f->buffer + f->used, data, size);
    f->used += size;
    // A frame is written as its 24-byte header, then its page; the header
    // of a transaction's last frame holds the database size after it. Once
    // that frame is whole, the transaction goes to the system before SQLite
    // publishes it to readers, and a failed write fails the commit.
    if (f->commitFrame) {
        // The data just added is the page belonging to that header, so the frame is complete.
        // Clearing the mark first keeps the next transaction's writes gathering again.
        f->commitFrame = false;
        return Flush(f);
    }
    // A length of 24 identifies a frame header: the log's own header has 32 bytes and a page at
    // least 512. Bytes 4 to 7 hold the database size in pages, zero on frames that do not end a
    // transaction. Only zero or not matters, so a size of 10 sets the mark and the next write, the
    // page, triggers the flush.
    if (n == 24) f->commitFrame = bml::Get32(static_cast<const char*>(data) + 4) != 0;
    return SQLITE_OK;
}
// Flushing first keeps the order: gathered bytes written after the truncation could make the file
// longer again.
int GTruncate(sqlite3_file* file, sqlite3_int64 size) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xTruncate(f->real, size);
}
// A sync covers only what the system already has, so gathered bytes must be written before it.
int GSync(sqlite3_file* file, int flags) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xSync(f->real, flags);
}
// Without the flush the size would leave out bytes SQLite believes it has written.
int GFileSize(sqlite3_file* file, sqlite3_int64* size) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xFileSize(f->real, size);
}
int GLock(sqlite3_file* file, int level) { return Of(file)->real->pMethods->xLock(Of(file)->real, level); }
// The lock is released even when the flush fails, so an error does not leave the file locked; the
// flush's error is still reported first.
int GUnlock(sqlite3_file* file, int level) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    const int unlocked = f->real->pMethods->xUnlock(f->real, level);
    return rc != SQLITE_OK ? rc : unlocked;
}
int GCheckReservedLock(sqlite3_file* file, int* out) {
    return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, out);
}
int GFileControl(sqlite3_file* file, int op, void* arg) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    if (rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}
int GSectorSize(sqlite3_file* file) { return Of(file)->real->pMethods->xSectorSize(Of(file)->real); }
int GDeviceCharacteristics(sqlite3_file* file) {
    return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}
int GShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return Of(file)->real->pMethods->xShmMap(Of(file)->real, page, size, extend, out);
}
int GShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return Of(file)->real->pMethods->xShmLock(Of(file)->real, offset, n, flags);
}
void GShmBarrier(sqlite3_file* file) { Of(file)->real->pMethods->xShmBarrier(Of(file)->real); }
int GShmUnmap(sqlite3_file* file, int deleteFlag) { return Of(file)->real->pMethods->xShmUnmap(Of(file)->real, deleteFlag); }
int GFetch(sqlite3_file* file, sqlite3_int64 offset, int n, void** out) {
    GatheringFile* f = Of(file);
    const int rc = Flush(f);
    if (rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFetch(f->real, offset, n, out);
}
int GUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
    return Of(file)->real->pMethods->xUnfetch(Of(file)->real, offset, p);
}

// The table follows the field order of sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory methods and the fetch pair at the end are present. FlushLogOf also compares
// against this table's address to recognise files opened here.
const sqlite3_io_methods kGatheringMethods = {
    3,         GClose,      GRead,       GWrite,   GTruncate,   GSync,    GFileSize,
    GLock,     GUnlock,     GCheckReservedLock,    GFileControl, GSectorSize, GDeviceCharacteristics,
    GShmMap,   GShmLock,    GShmBarrier, GShmUnmap, GFetch,     GUnfetch};

// Opens the real file in the memory right behind the GatheringFile; SQLite allocates both
// together, using the szOsFile that GatheringVfs announces. The database file and other files pass
// through the same methods with gathering off, so their writes are not delayed.
int GOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    GatheringFile* f = Of(file);
    memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    sqlite3_vfs* real = RealVfs();
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite calls xClose on a file whose pMethods is set, even after a failed open. Null
        // keeps it from calling GClose on a file that never opened.
        f->base.pMethods = nullptr;
        return rc;
    }
    // Only a file system of our version's methods is wrapped (any Unix one is).
    f->gathering = (flags & SQLITE_OPEN_WAL) != 0 && f->real->pMethods->iVersion >= 3;
    if (f->gathering) {
        f->room = kGatherRoom;
        f->buffer = static_cast<char*>(malloc(f->room));
        // Without memory for the buffer the log still works: GWrite then passes each write
        // straight on.
        if (!f->buffer) f->gathering = false;
    }
    f->base.pMethods = &kGatheringMethods;
    return SQLITE_OK;
}

// The system's file system in everything else.
int GDelete(sqlite3_vfs*, const char* name, int syncDir) { return RealVfs()->xDelete(RealVfs(), name, syncDir); }
int GAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return RealVfs()->xAccess(RealVfs(), name, flags, out); }
int GFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return RealVfs()->xFullPathname(RealVfs(), name, n, out);
}
void* GDlOpen(sqlite3_vfs*, const char* name) { return RealVfs()->xDlOpen(RealVfs(), name); }
void GDlError(sqlite3_vfs*, int n, char* out) { RealVfs()->xDlError(RealVfs(), n, out); }
void (*GDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return RealVfs()->xDlSym(RealVfs(), handle, symbol); }
void GDlClose(sqlite3_vfs*, void* handle) { RealVfs()->xDlClose(RealVfs(), handle); }
int GRandomness(sqlite3_vfs*, int n, char* out) { return RealVfs()->xRandomness(RealVfs(), n, out); }
int GSleep(sqlite3_vfs*, int micro) { return RealVfs()->xSleep(RealVfs(), micro); }
int GCurrentTime(sqlite3_vfs*, double* out) { return RealVfs()->xCurrentTime(RealVfs(), out); }
int GGetLastError(sqlite3_vfs*, int n, char* out) { return RealVfs()->xGetLastError(RealVfs(), n, out); }
int GCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return RealVfs()->xCurrentTimeInt64(RealVfs(), out); }

// Hands what the log of a connection opened through GatheringVfs gathered
// to the operating system.
int FlushLogOf(sqlite3* db) {
    sqlite3_file* log = nullptr;
    // In write-ahead mode this returns the log's file. Comparing the method table comes before the
    // cast in Of, since a file opened through another file system is no GatheringFile. In the
    // cases that leave here nothing has been gathered, so the answer is success.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        log->pMethods != &kGatheringMethods)
        return SQLITE_OK;
    return Flush(Of(log));
}

// Registered once; the state file is opened through it.
const char* GatheringVfs() {
    // A function-local static is initialised once, even with several threads calling. The vfs
    // object inside is static too, because SQLite keeps the pointer after registering it. If
    // registration fails the name is null, which makes sqlite3_open_v2 use the default file
    // system, and the store works without gathering.
    static const bool registered = [] {
        sqlite3_vfs* real = RealVfs();
        if (!real || real->iVersion < 2) return false;
        static sqlite3_vfs vfs = {};
        vfs.iVersion = 2;
        // The size covers the wrapper and the system's own file object behind it; GOpen relies on
        // that space.
        vfs.szOsFile = static_cast<int>(sizeof(GatheringFile)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = kVfsName;
        vfs.xOpen = GOpen;
        vfs.xDelete = GDelete;
        vfs.xAccess = GAccess;
        vfs.xFullPathname = GFullPathname;
        vfs.xDlOpen = GDlOpen;
        vfs.xDlError = GDlError;
        vfs.xDlSym = GDlSym;
        vfs.xDlClose = GDlClose;
        vfs.xRandomness = GRandomness;
        vfs.xSleep = GSleep;
        vfs.xCurrentTime = GCurrentTime;
        vfs.xGetLastError = GGetLastError;
        vfs.xCurrentTimeInt64 = GCurrentTimeInt64;
        // The 0 keeps the system's file system as the default, so other connections in the process
        // are unaffected.
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? kVfsName : nullptr;
}

}  // namespace

void SimStore::Refuse(const std::string& why) const { throw StateError(m_Path + ": " + why); }

namespace {
const char kInUse[] = "in use by another simulator (refused, left as it is)";
}  // namespace

// A file another simulator holds reads as locked, not as damaged.
void SimStore::Unreadable(int code, const std::string& why) const {
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        Refuse(kInUse);
    Refuse("damaged or unreadable (" + why + "); refused, left as it is");
}

namespace {
// The state files this process holds, by device and inode. A second store
// on one of them is refused before it opens the file: closing any
// descriptor of a file gives up every lock the process holds on it, the
// first store's SQLite locks included, and another program reading the
// file could then take it for unused and remove its log.
struct HeldFiles {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> files;
};
HeldFiles& Held() {
    static HeldFiles held;
    return held;
}
bool IsHeld(const struct stat& info) {
    std::lock_guard<std::mutex> lock(Held().mutex);
    return Held().files.count(std::make_pair(info.st_dev, info.st_ino)) > 0;
}
}  // namespace

SimStore::SimStore(const std::string& path) : m_Path(path) {
    // A file that exists must already be a database; SQLite would otherwise
    // take an empty one as new and anything else only at the first read.
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && IsHeld(info)) Refuse(kInUse);
    // A device, a pipe or a folder is not touched: not even its mode.
    if (exists && !S_ISREG(info.st_mode)) Refuse("not a regular file (refused, left as it is)");
    if (exists && info.st_size > 0) {
        char head[16] = {};
        std::ifstream in(path, std::ios::binary);
        if (!in.read(head, sizeof head) || memcmp(head, "SQLite format 3", 16) != 0)
            Refuse("not a state file of quorl-sim (refused, left as it is)");
    }
    // A new file is the owner's alone (SQLite gives its log the same mode):
    // it holds the accounts and their passwords.
    if (!exists) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    if (sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        GatheringVfs()) !=
        SQLITE_OK) {
        const std::string why = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        Refuse("cannot be opened: " + why);
    }
    // One simulator per file: a lock on the file itself, held for the
    // store's life (SQLite's own locks are taken and given back per
    // transaction, so that the checkpoints can run on a connection of
    // their own), and the file noted among those this process holds.
    m_nLockFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat held;
    if (m_nLockFd < 0 || flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0 || fstat(m_nLockFd, &held) != 0) {
        const int error = errno;
        if (m_nLockFd >= 0) close(m_nLockFd);
        m_nLockFd = -1;
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        if (error == EWOULDBLOCK) Refuse(kInUse);
        Refuse("cannot be opened: " + std::string(strerror(error)));
    }
    m_HeldFile = std::make_pair(held.st_dev, held.st_ino);
    {
        std::lock_guard<std::mutex> lock(Held().mutex);
        Held().files.insert(m_HeldFile);
    }
    try {
        auto exec = [this](const char* sql) {
            char* error = nullptr;
            if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
                const std::string why = error ? error : "unknown error";
                sqlite3_free(error);
                Unreadable(sqlite3_errcode(m_pDb), why);
            }
        };
        auto integer = [this](const char* sql) {
            sqlite3_stmt* s = Prepare(sql);
            const int rc = sqlite3_step(s);
            const int value = rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
            const int code = sqlite3_errcode(m_pDb);
            const std::string why = sqlite3_errmsg(m_pDb);
            sqlite3_finalize(s);
            if (rc != SQLITE_ROW) Unreadable(code, why);
            return value;
        };
        const int tables = integer("SELECT count(*) FROM sqlite_master");
        const int application = integer("PRAGMA application_id");
        const int version = integer("PRAGMA user_version");
        if (tables == 0 && application == 0 && version == 0) {
            // Made a state file now (an empty file given too): the owner's
            // alone before anything is written, its log as well.
            if (fchmod(m_nLockFd, 0600) != 0)
                SIM_LOG(QUORL_LOG_WARNING, "state file %s: its mode could not be set to 0600: %s", path.c_str(),
                        strerror(errno));
            exec("PRAGMA journal_mode=WAL");
            exec("BEGIN IMMEDIATE");
            exec(kSchema);
            exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
            exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
            exec("COMMIT");
        } else {
            if (application != kApplicationId) Refuse("not a state file of quorl-sim (refused, left as it is)");
            if (version != kFormatVersion)
                Refuse("written by another version of quorl-sim (state format " + std::to_string(version) +
                       ", this one reads format " + std::to_string(kFormatVersion) + "); refused, left as it is");
            sqlite3_stmt* s = Prepare("PRAGMA quick_check");
            const bool row = sqlite3_step(s) == SQLITE_ROW;
            const int code = sqlite3_errcode(m_pDb);
            const std::string verdict = row ? Column(s, 0) : sqlite3_errmsg(m_pDb);
            sqlite3_finalize(s);
            if (!row) Unreadable(code, verdict);
            if (verdict != "ok") Refuse("damaged (" + verdict + "); refused, left as it is");
            exec("PRAGMA journal_mode=WAL");
            exec("BEGIN IMMEDIATE");  // a program writing to the file now is refused at once
            exec("COMMIT");
        }
        // Survives the process being killed; the operating system keeps what was written.
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA cache_size=-65536");  // 64 MiB: the tables' working set stays in memory
        if (FlushLogOf(m_pDb) != SQLITE_OK) Refuse("cannot be written");
        // Checkpoints (and their disk flushes) every 64 MiB of log, on the
        // checkpointer's thread: this connection makes none.
        m_pCheckpointer.reset(new Checkpointer(path, GatheringVfs()));
        sqlite3_wal_hook(m_pDb, [](void* checkpointer, sqlite3* db, const char*, int pages) {
            static_cast<Checkpointer*>(checkpointer)->Committed(db, pages);
            return SQLITE_OK;
        }, m_pCheckpointer.get());
        m_pBegin = Prepare("BEGIN");
        m_pCommit = Prepare("COMMIT");
        m_pMeta = Prepare("INSERT OR REPLACE INTO meta VALUES(?,?)");
        m_pAccount = Prepare("INSERT OR REPLACE INTO account VALUES(?,?,?,?,?,?,?)");
        m_pPosition = Prepare("INSERT OR REPLACE INTO position VALUES(?,?,?,?,?,?,?,?)");
        m_pOrder = Prepare("INSERT OR REPLACE INTO orders VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        m_pTrade = Prepare("INSERT OR REPLACE INTO trade VALUES(?,?,?)");
        m_pDetail = Prepare("INSERT OR REPLACE INTO detail VALUES(?,?,?)");
        m_pNotification = Prepare("INSERT INTO flow VALUES(?,?,?,?,?)");
        m_pClearDay[0] = Prepare("DELETE FROM orders");
        m_pClearDay[1] = Prepare("DELETE FROM trade");
        m_pClearDay[2] = Prepare("DELETE FROM flow");
    } catch (...) {
        for (sqlite3_stmt* s : {m_pBegin, m_pCommit, m_pMeta, m_pAccount, m_pPosition, m_pOrder, m_pTrade, m_pDetail,
                                m_pNotification, m_pClearDay[0], m_pClearDay[1], m_pClearDay[2]})
            sqlite3_finalize(s);
        m_pCheckpointer.reset();
        sqlite3_close(m_pDb);
        Release();
        throw;
    }
}

// The file lock last, once every connection is closed.
void SimStore::Release() {
    close(m_nLockFd);
    std::lock_guard<std::mutex> lock(Held().mutex);
    Held().files.erase(m_HeldFile);
}

SimStore::~SimStore() {
    if (m_bInTransaction) Commit();  // not reached: Write always ends its transaction
    for (sqlite3_stmt* s : {m_pBegin, m_pCommit, m_pMeta, m_pAccount, m_pPosition, m_pOrder, m_pTrade, m_pDetail,
                            m_pNotification, m_pClearDay[0], m_pClearDay[1], m_pClearDay[2]})
        sqlite3_finalize(s);
    // The checkpointer first: closing the last connection checkpoints what is left.
    m_pCheckpointer.reset();
    sqlite3_close(m_pDb);
    Release();
}

// Returns a usable statement or throws, so callers need no null check. The caller owns it and must
// finalize it.
sqlite3_stmt* SimStore::Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql, -1, &s, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(m_pDb);
        const std::string why = sqlite3_errmsg(m_pDb);
        sqlite3_finalize(s);
        Unreadable(code, why);
    }
    return s;
}

// Runs a prepared write once and makes it ready for reuse. The message is taken before the reset,
// and the bindings are cleared so that no value carries over to the next row. On failure the
// transaction is already rolled back when this returns false.
bool SimStore::Step(sqlite3_stmt* s, const char* what) {
    const int rc = sqlite3_step(s);
    const std::string why = sqlite3_errmsg(m_pDb);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    Fail(what, why);
    return false;
}

// After a failed write nothing more is written: on a full disk or an I/O
// error SQLite may already have rolled the whole transaction back, and the
// batch's later writes would then commit one by one, leaving a flow with a
// gap. What the open transaction holds goes; the file keeps every commit.
void SimStore::Fail(const char* what, const std::string& why) {
    // Only the first failure is logged; repeated calls, such as Abandon after a failed write, add
    // no second message.
    if (m_bHealthy)
        SIM_LOG(QUORL_LOG_ERROR, "state file %s: %s failed: %s; nothing more is written to it", m_Path.c_str(), what,
                  why.c_str());
    m_bHealthy = false;
    m_bInTransaction = false;
    // Autocommit is off exactly while a transaction is open. If SQLite has already rolled back by
    // itself, a ROLLBACK here would only give an error.
    if (!sqlite3_get_autocommit(m_pDb) && sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        SIM_LOG(QUORL_LOG_ERROR, "state file %s: rolling back failed: %s", m_Path.c_str(), sqlite3_errmsg(m_pDb));
}

// Called by each save method, but only the first call in a batch opens the transaction. After a
// failure it does nothing, so m_bInTransaction stays false and the rest of the batch returns early
// instead of being written outside a transaction.
void SimStore::Begin() {
    if (m_bInTransaction || !m_bHealthy) return;
    m_bInTransaction = Step(m_pBegin, "begin");
}

bool SimStore::Commit() {
    // With no transaction open, either every row was unchanged and there is nothing to commit,
    // which counts as success, or a write failed and the store is unhealthy. m_bHealthy tells the
    // two apart.
    if (!m_bInTransaction) return m_bHealthy;
    m_bInTransaction = false;
    if (!Step(m_pCommit, "commit")) return false;
    // The commit's log pages, gathered, go to the operating system now.
    const int rc = FlushLogOf(m_pDb);
    if (rc != SQLITE_OK) {
        // SQLite has ended the transaction by now, so Fail finds nothing to roll back; it stops
        // further writes, and the batch is reported as not durable.
        Fail("commit", "writing the log: " + std::string(sqlite3_errstr(rc)));
        return false;
    }
    return true;
}

bool SimStore::Write(const Changes& c) {
    if (!m_bHealthy) return false;
    if (c.Empty()) return true;
    // Must come first. The orders, trades and notifications in a Changes with this flag were added
    // after its own ClearDay, so deleting later would remove the new day's rows.
    if (c.m_bClearDay) ClearDay();
    for (const auto& m : c.m_Meta) SetMeta(m.first, m.second);
    for (const auto& a : c.m_Accounts) SaveAccount(a.second);
    for (const auto& p : c.m_Positions) SavePosition(p.second);
    for (const auto& o : c.m_Orders) SaveOrder(o.second.first, o.second.second);
    for (const auto& t : c.m_Trades) SaveTrade(t.first.first, t.first.second, t.second);
    for (const auto& d : c.m_Details) SaveDetail(d.first.first, d.first.second, d.second);
    for (const Changes::Notification& n : c.m_Notifications)
        SaveNotification(n.flow, n.sequence, n.kind, n.tag, n.fields.data(), n.fields.size());
    // The save methods return nothing. A failure in one of them shows here, because Commit then
    // finds no open transaction and returns m_bHealthy, which is false.
    return Commit();
}

void SimStore::SetMeta(const std::string& key, const std::string& value) {
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pMeta, 1, key);
    Bind(m_pMeta, 2, value);
    Step(m_pMeta, "writing the trading day and counters");
}

void SimStore::SaveAccount(const AccountRow& a) {
    // A row equal to the last one saved or loaded is skipped before Begin, so a batch of unchanged
    // accounts opens no transaction. The cache is updated ahead of the write; if that write fails
    // the store accepts no more, so the difference from the file is never used.
    AccountRow& last = m_Accounts[a.investor];
    if (last == a) return;
    last = a;
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pAccount, 1, a.investor);
    Bind(m_pAccount, 2, a.password);
    sqlite3_bind_double(m_pAccount, 3, a.balance);
    sqlite3_bind_double(m_pAccount, 4, a.closedPL);
    sqlite3_bind_double(m_pAccount, 5, a.fee);
    sqlite3_bind_double(m_pAccount, 6, a.margin);
    sqlite3_bind_double(m_pAccount, 7, a.frozen);
    Step(m_pAccount, "writing an account");
}

void SimStore::SavePosition(const PositionRow& p) {
    // Works like the account cache, keyed by the table's three key columns. No statement here
    // deletes a position: one reduced to zero is overwritten with its new numbers and keeps its
    // row.
    PositionRow& last = m_Positions[std::make_tuple(p.investor, p.instrument, p.side)];
    if (last == p) return;
    last = p;
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pPosition, 1, p.investor);
    Bind(m_pPosition, 2, p.instrument);
    Bind(m_pPosition, 3, p.side);
    sqlite3_bind_int(m_pPosition, 4, p.qty);
    sqlite3_bind_int(m_pPosition, 5, p.ydQty);
    sqlite3_bind_int(m_pPosition, 6, p.closing);
    sqlite3_bind_double(m_pPosition, 7, p.cost);
    sqlite3_bind_double(m_pPosition, 8, p.margin);
    Step(m_pPosition, "writing a position");
}

// Stores an order twice over: the simulator's own fields as columns and the protocol record as a
// blob. Saving the same id again replaces the whole row, so both must come from the same moment.
void SimStore::SaveOrder(const SimOrder& o, const stDRAQOrder& r) {
    Begin();
    if (!m_bInTransaction) return;
    sqlite3_bind_int64(m_pOrder, 1, o.id);
    Bind(m_pOrder, 2, o.investor);
    Bind(m_pOrder, 3, o.side);
    Bind(m_pOrder, 4, o.offset);
    Bind(m_pOrder, 5, o.priceType);
    sqlite3_bind_double(m_pOrder, 6, o.price);
    sqlite3_bind_int(m_pOrder, 7, o.qty);
    sqlite3_bind_int(m_pOrder, 8, o.left);
    Bind(m_pOrder, 9, o.status);
    sqlite3_bind_double(m_pOrder, 10, o.frozenMargin);
    BindRecord(m_pOrder, 11, r);
    Step(m_pOrder, "writing an order");
}

// The index becomes seq, which together with the investor is the key: saving the same index again
// replaces that trade. Trades returns them in this order without the index, so a reader depends on
// the numbering for the sequence.
void SimStore::SaveTrade(const std::string& investor, std::size_t index, const stDRAQTrade& t) {
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pTrade, 1, investor);
    sqlite3_bind_int64(m_pTrade, 2, static_cast<sqlite3_int64>(index));
    BindRecord(m_pTrade, 3, t);
    Step(m_pTrade, "writing a trade");
}

void SimStore::SaveDetail(const std::string& investor, std::size_t index, const stDRAQPosiDetail& d) {
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pDetail, 1, investor);
    sqlite3_bind_int64(m_pDetail, 2, static_cast<sqlite3_int64>(index));
    BindRecord(m_pDetail, 3, d);
    Step(m_pDetail, "writing a position detail");
}

void SimStore::SaveNotification(const std::string& flow, unsigned int sequence, int kind, unsigned short tag,
                                const char* fields, std::size_t length) {
    Begin();
    if (!m_bInTransaction) return;
    Bind(m_pNotification, 1, flow);
    // Bound as 64 bits because the sequence is unsigned: 3000000000 would turn negative as a
    // 32-bit int and sort before the earlier numbers.
    sqlite3_bind_int64(m_pNotification, 2, sequence);
    sqlite3_bind_int(m_pNotification, 3, kind);
    sqlite3_bind_int(m_pNotification, 4, tag);
    sqlite3_bind_blob(m_pNotification, 5, fields, static_cast<int>(length), SQLITE_TRANSIENT);
    Step(m_pNotification, "writing a notification");
}

// Deletes within the batch's transaction, so a failure brings the old day back whole. Accounts,
// positions, details and meta values are kept.
void SimStore::ClearDay() {
    Begin();
    if (!m_bInTransaction) return;
    for (sqlite3_stmt* clear : m_pClearDay)
        if (!Step(clear, "starting a new day")) return;
}

// ------------------------------------------------------------------- reads

template <class Record>
void SimStore::Blob(sqlite3_stmt* s, int column, Record& out) {
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
    // Clearing first means that whatever the decoder does not set reads as zero. SQLite gives a
    // null pointer for an empty blob, which is refused just like a record that fails to decode.
    memset(&out, 0, sizeof out);
    if (!bytes || DRAQDecode(out, bytes, static_cast<unsigned>(sqlite3_column_bytes(s, column))) != 0)
        Refuse("damaged (a record that does not decode); refused, left as it is");
}

namespace {
// Steps a query to its end, one call per row; a failure is a damaged file.
template <class F>
void Rows(sqlite3* db, sqlite3_stmt* s, F row, const std::function<void(const std::string&)>& refuse) {
    int rc;
    try {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
    } catch (...) {
        sqlite3_finalize(s);  // a row that does not decode: the connection must still close
        throw;
    }
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) refuse("damaged (" + why + "); refused, left as it is");
}
}  // namespace

std::string SimStore::Meta(const std::string& key) {
    std::string value;
    sqlite3_stmt* s = Prepare("SELECT value FROM meta WHERE key=?");
    Bind(s, 1, key);
    Rows(m_pDb, s, [&](sqlite3_stmt* r) { value = Column(r, 0); }, [this](const std::string& w) { Refuse(w); });
    return value;
}

void SimStore::Accounts(const std::function<void(const AccountRow&)>& each) {
    sqlite3_stmt* s = Prepare("SELECT investor, password, balance, closed_pl, fee, margin, frozen FROM account ORDER BY investor");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        AccountRow a;
        a.investor = Column(r, 0);
        a.password = Column(r, 1);
        a.balance = sqlite3_column_double(r, 2);
        a.closedPL = sqlite3_column_double(r, 3);
        a.fee = sqlite3_column_double(r, 4);
        a.margin = sqlite3_column_double(r, 5);
        a.frozen = sqlite3_column_double(r, 6);
        // Remembers the row as it stands in the file, so that SaveAccount can skip it later if
        // nothing has changed. Without a load, the first save of an account is simply written.
        m_Accounts[a.investor] = a;
        each(a);
    }, [this](const std::string& w) { Refuse(w); });
}

void SimStore::Positions(const std::function<void(const PositionRow&)>& each) {
    sqlite3_stmt* s = Prepare(
        "SELECT investor, instrument, side, qty, yd_qty, closing, cost, margin FROM position ORDER BY investor, instrument, side");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        PositionRow p;
        p.investor = Column(r, 0);
        p.instrument = Column(r, 1);
        p.side = Char(r, 2);
        p.qty = sqlite3_column_int(r, 3);
        p.ydQty = sqlite3_column_int(r, 4);
        p.closing = sqlite3_column_int(r, 5);
        p.cost = sqlite3_column_double(r, 6);
        p.margin = sqlite3_column_double(r, 7);
        // Uses the same key as SavePosition, which then skips a loaded position that has not
        // changed.
        m_Positions[std::make_tuple(p.investor, p.instrument, p.side)] = p;
        each(p);
    }, [this](const std::string& w) { Refuse(w); });
}

void SimStore::Orders(const std::function<void(const SimOrder&, const stDRAQOrder&)>& each) {
    sqlite3_stmt* s = Prepare(
        "SELECT id, investor, side, offset, price_type, price, qty, qty_left, status, frozen_margin, record FROM orders ORDER BY id");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        SimOrder o;
        o.id = static_cast<long>(sqlite3_column_int64(r, 0));
        o.investor = Column(r, 1);
        o.side = Char(r, 2);
        o.offset = Char(r, 3);
        o.priceType = Char(r, 4);
        o.price = sqlite3_column_double(r, 5);
        o.qty = sqlite3_column_int(r, 6);
        o.left = sqlite3_column_int(r, 7);
        o.status = Char(r, 8);
        o.frozenMargin = sqlite3_column_double(r, 9);
        stDRAQOrder record;
        Blob(r, 10, record);
        each(o, record);
    }, [this](const std::string& w) { Refuse(w); });
}

void SimStore::Trades(const std::function<void(const std::string&, const stDRAQTrade&)>& each) {
    sqlite3_stmt* s = Prepare("SELECT investor, record FROM trade ORDER BY investor, seq");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        stDRAQTrade t;
        Blob(r, 1, t);
        each(Column(r, 0), t);
    }, [this](const std::string& w) { Refuse(w); });
}

void SimStore::Details(const std::function<void(const std::string&, const stDRAQPosiDetail&)>& each) {
    sqlite3_stmt* s = Prepare("SELECT investor, record FROM detail ORDER BY investor, seq");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        stDRAQPosiDetail d;
        Blob(r, 1, d);
        each(Column(r, 0), d);
    }, [this](const std::string& w) { Refuse(w); });
}

// The fields pointer belongs to SQLite and is valid only during the callback; a receiver that
// keeps the bytes must copy them. The public flow has an empty name and so sorts before the
// private ones.
void SimStore::Notifications(const std::function<void(const std::string&, unsigned int, int, unsigned short, const char*,
                                                      std::size_t)>& each) {
    sqlite3_stmt* s = Prepare("SELECT flow, seq, kind, tag, fields FROM flow ORDER BY flow, seq");
    Rows(m_pDb, s, [&](sqlite3_stmt* r) {
        const char* fields = static_cast<const char*>(sqlite3_column_blob(r, 4));
        // An empty blob comes back as a null pointer; the receiver gets "" with length 0 instead.
        each(Column(r, 0), static_cast<unsigned int>(sqlite3_column_int64(r, 1)), sqlite3_column_int(r, 2),
             static_cast<unsigned short>(sqlite3_column_int(r, 3)), fields ? fields : "",
             static_cast<std::size_t>(sqlite3_column_bytes(r, 4)));
    }, [this](const std::string& w) { Refuse(w); });
}

// ----------------------------------------------------------- committing

SimCommitter::SimCommitter(SimStore& store, Done done) : m_Store(store), m_Done(std::move(done)) {
    // Started in the constructor's body, when the queue, mutex and flags that Run uses have been
    // built.
    m_Thread = std::thread([this] { Run(); });
}

void SimCommitter::Submit(std::unique_ptr<SimStore::Changes> changes, uint64_t batch) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bAbandoned || m_bFinishing) return;
        m_Queue.emplace_back(batch, std::move(changes));
        m_nSubmitted.fetch_add(1, std::memory_order_release);
    }
    m_Wake.notify_one();
}

// Only leaves a note for the thread, which calls the store's Abandon itself, since the store must
// not be used by two threads at once. A batch being written still finishes and is reported; the
// queued ones are discarded without a call to m_Done.
void SimCommitter::Abandon(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bAbandoned = true;
        m_Why = why;
        m_Queue.clear();
    }
    m_Wake.notify_one();
}

void SimCommitter::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bFinishing = true;
    }
    m_Wake.notify_one();
    // The joinable check lets the destructor call Finish again after an explicit call. It must not
    // be called from m_Done, which runs on this very thread and would be waiting for itself. The
    // store has to outlive this join.
    if (m_Thread.joinable()) m_Thread.join();
}

void SimCommitter::Run() {
    uint64_t taken = 0;  // submissions seen
    for (;;) {
        std::unique_ptr<SimStore::Changes> changes;
        uint64_t batch = 0;
        // Orders one at a time submit the next commit some 100 µs after the
        // last one's end: looking for it a while costs less than a wake-up.
        const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
        while (m_nSubmitted.load(std::memory_order_acquire) == taken && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_bAbandoned || m_bFinishing || !m_Queue.empty(); });
            if (m_bAbandoned) {
                m_Store.Abandon(m_Why);
                return;
            }
            if (m_Queue.empty()) return;  // finishing, all written
            batch = m_Queue.front().first;
            changes = std::move(m_Queue.front().second);
            m_Queue.pop_front();
            ++taken;
        }
        const bool durable = m_Store.Write(*changes);
        changes.reset();
        m_nWritten.store(batch << 1 | (durable ? 1 : 0), std::memory_order_release);
        m_Done(batch, durable);
    }
}

// ------------------------------------------------------------ checkpoints

SimStore::Checkpointer::Checkpointer(const std::string& path, const char* vfs) : m_Path(path) {
    if (sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs) != SQLITE_OK) {
        const std::string why = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
        sqlite3_close(m_pDb);
        throw StateError(path + ": cannot be opened: " + why);
    }
    // The flushes a checkpoint makes: before the log is copied, and after.
    sqlite3_exec(m_pDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(m_pDb, 0);
    try {
        m_Thread = std::thread([this] { Run(); });
    } catch (...) {
        sqlite3_close(m_pDb);
        throw;
    }
}

SimStore::Checkpointer::~Checkpointer() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
    sqlite3_close(m_pDb);
}

// On the committing thread, after each commit.
void SimStore::Checkpointer::Committed(sqlite3* writer, int pages) {
    m_nLogPages.store(pages, std::memory_order_relaxed);
    // The log starts again only once a checkpoint has copied all of it,
    // which one running beside the commits never does. After each, the
    // commits' connection copies what came meanwhile: with most of the log
    // copied and flushed already, that is little work and small flushes.
    if (m_bTailDue.exchange(false, std::memory_order_acq_rel)) {
        sqlite3_wal_checkpoint_v2(writer, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return;
    }
    if (pages >= kLogPageLimit) {
        // Commits that outrun the checkpointer wait for it, then copy the
        // rest themselves, so that the log stays bounded.
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Idle.wait(lock, [this] { return !m_bRunning; });
            m_bTailDue.store(false, std::memory_order_release);
        }
        sqlite3_wal_checkpoint_v2(writer, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return;
    }
    if (pages < kCheckpointPages) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bDue || m_bRunning || m_bTailDue.load(std::memory_order_acquire)) return;
        m_bDue = true;
    }
    m_Wake.notify_one();
}

void SimStore::Checkpointer::Run() {
    bool warned = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_bDue || m_bStopping; });
            if (m_bStopping) return;
            m_bDue = false;
            m_bRunning = true;
        }
        // Passive: copies what the log holds without holding up the writer.
        // One that cannot finish leaves the log longer, never a commit lost.
        const int rc = sqlite3_wal_checkpoint_v2(m_pDb, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bRunning = false;
            if (rc == SQLITE_OK) {
                m_bTailDue.store(true, std::memory_order_release);
                m_nMade.fetch_add(1, std::memory_order_relaxed);
            }
        }
        m_Idle.notify_all();
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && !warned) {
            warned = true;
            SIM_LOG(QUORL_LOG_WARNING, "state file %s: checkpoint failed: %s; the log grows until one succeeds",
                    m_Path.c_str(), sqlite3_errmsg(m_pDb));
        }
    }
}

}  // namespace sim
