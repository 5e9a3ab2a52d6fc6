// Preloaded into a program that uses libsqlite3: each call that enters
// SQLite on a connection (prepare, step, reset, finalize, exec, close) is
// counted on its connection, and a call that finds another thread already
// inside SQLite on the same connection appends one line naming itself to
// the file $KIV_SQLITE_OVERLAP_REPORT. A thread's own nested calls (exec
// preparing its statements) are not counted twice. The library also makes
// "$KIV_SQLITE_OVERLAP_REPORT.loaded" as it is loaded.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kSlots = 8192 };

static _Atomic(uintptr_t) connections[kSlots];
static atomic_int inside[kSlots];
static __thread int depth;

// SQLite's own function: the program opens its library (and libsqlite3 with
// it) with RTLD_LOCAL, where RTLD_NEXT does not look.
static void* real(const char* name)
{
    static void* library;
    if (library == NULL)
        library = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_LOCAL);
    return library ? dlsym(library, name) : NULL;
}

// The slot of `db`, taken on first sight; -1 when the table is full.
static int slotOf(sqlite3* db)
{
    const uintptr_t key = (uintptr_t)db;
    size_t at = (key >> 4) % kSlots;
    for (int tried = 0; tried < kSlots; ++tried, at = (at + 1) % kSlots) {
        uintptr_t found = atomic_load(&connections[at]);
        if (found == key)
            return (int)at;
        if (found == 0) {
            uintptr_t empty = 0;
            if (atomic_compare_exchange_strong(&connections[at], &empty, key) || empty == key)
                return (int)at;
        }
    }
    return -1;
}

static void report(const char* call)
{
    const char* path = getenv("KIV_SQLITE_OVERLAP_REPORT");
    if (path == NULL)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line: an appended write of a few bytes is never split.
    static const char said[] = "two threads inside SQLite on one connection: ";
    char line[sizeof said + 64];
    strcpy(line, said);
    strncat(line, call, 48);
    strcat(line, "\n");
    (void)!write(fd, line, strlen(line));
    close(fd);
}

// A file beside the report says the library was loaded, so a run that
// reports nothing is told from one that never counted.
__attribute__((constructor)) static void sayLoaded(void)
{
    const char* path = getenv("KIV_SQLITE_OVERLAP_REPORT");
    if (path == NULL || strlen(path) > 4000)
        return;
    char loaded[4096 + 8];
    strcpy(loaded, path);
    strcat(loaded, ".loaded");
    int fd = open(loaded, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

// The connection's slot, or -1 for a call not counted.
static int enter(sqlite3* db, const char* call)
{
    if (db == NULL || depth++ > 0)
        return -1;
    const int slot = slotOf(db);
    if (slot >= 0 && atomic_fetch_add(&inside[slot], 1) != 0)
        report(call);
    return slot;
}

static void leave(int slot)
{
    --depth;
    if (slot >= 0)
        atomic_fetch_sub(&inside[slot], 1);
}

static void leaveUncounted(sqlite3* db)
{
    if (db != NULL)
        --depth;
}

static sqlite3* connectionOf(sqlite3_stmt* statement)
{
    static sqlite3* (*handle)(sqlite3_stmt*);
    if (handle == NULL)
        handle = (sqlite3 * (*)(sqlite3_stmt*)) real("sqlite3_db_handle");
    return statement ? handle(statement) : NULL;
}

#define COUNTED(db, call, expression)        \
    do {                                     \
        sqlite3* counted_ = (db);            \
        const int slot_ = enter(counted_, call); \
        result = (expression);               \
        if (slot_ >= 0)                      \
            leave(slot_);                    \
        else                                 \
            leaveUncounted(counted_);        \
    } while (0)

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail)
{
    static int (*next)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    if (next == NULL)
        next = (int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**))real("sqlite3_prepare_v2");
    int result;
    COUNTED(db, "sqlite3_prepare_v2", next(db, sql, bytes, statement, tail));
    return result;
}

int sqlite3_step(sqlite3_stmt* statement)
{
    static int (*next)(sqlite3_stmt*);
    if (next == NULL)
        next = (int (*)(sqlite3_stmt*))real("sqlite3_step");
    int result;
    COUNTED(connectionOf(statement), "sqlite3_step", next(statement));
    return result;
}

int sqlite3_reset(sqlite3_stmt* statement)
{
    static int (*next)(sqlite3_stmt*);
    if (next == NULL)
        next = (int (*)(sqlite3_stmt*))real("sqlite3_reset");
    int result;
    COUNTED(connectionOf(statement), "sqlite3_reset", next(statement));
    return result;
}

int sqlite3_finalize(sqlite3_stmt* statement)
{
    static int (*next)(sqlite3_stmt*);
    if (next == NULL)
        next = (int (*)(sqlite3_stmt*))real("sqlite3_finalize");
    int result;
    COUNTED(connectionOf(statement), "sqlite3_finalize", next(statement));
    return result;
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument, char** message)
{
    static int (*next)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    if (next == NULL)
        next = (int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**))real("sqlite3_exec");
    int result;
    COUNTED(db, "sqlite3_exec", next(db, sql, callback, argument, message));
    return result;
}

int sqlite3_close_v2(sqlite3* db)
{
    static int (*next)(sqlite3*);
    if (next == NULL)
        next = (int (*)(sqlite3*))real("sqlite3_close_v2");
    int result;
    COUNTED(db, "sqlite3_close_v2", next(db));
    return result;
}
