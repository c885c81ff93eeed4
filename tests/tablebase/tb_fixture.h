// A test folder for tablebase files and a clean tablebase state around each
// test: the registration, cache and bitmap released before and after, the
// options restored, the folder removed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tablebase/cache.h"
#include "tablebase/registry.h"
#include "tablebase/tablebase.h"
#include "tests/tablebase/tb_files.h"

// Cache entries in use, after checking that the lists agree: the LRU list
// runs both ways, every entry in it is in the bucket of its chunk, the free
// entries make up the rest.
inline u32 tbt_cache_entries_checked() {
    u32 used = 0;
    const TbCacheEntry* newer = nullptr;
    for (const TbCacheEntry* e = TbCache.lru_head; e != nullptr; e = e->older) {
        EXPECT_EQ(e->newer, newer);
        newer = e;
        ++used;
        bool found = false;
        for (const TbCacheEntry* b = TbDescriptors[e->id].buckets[e->side]->head[e->chunk % TB_BUCKETS]; b;
             b = b->bucket_next)
            found |= b == e;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(TbCache.lru_tail, newer);
    u32 free_entries = 0;
    for (const TbCacheEntry* e = TbCache.free_list; e != nullptr; e = e->older) ++free_entries;
    EXPECT_EQ(used + free_entries, TbCache.entry_count);
    return used;
}

inline int tbt_id(const char* name) {
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        if (TB_TABLE_NAMES[id] == name) return id;
    return 0;
}

// What a child process left: its exit code, its standard output and its
// "debug.txt".
struct TbtChildResult {
    int code;
    std::string out;
    std::string debug;
};

class TbFiles : public testing::Test {
protected:
    std::string dir;
    char saved_path[TB_PATH_SIZE];
    i32 saved_cache_bytes;

    void SetUp() override {
        char pattern[] = "/tmp/tolvan-tb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::snprintf(saved_path, sizeof saved_path, "%s", TbPathList);
        saved_cache_bytes = TbCacheBytes;
        tb_free_all();
        tb_descriptors_init();
    }
    void TearDown() override {
        tb_free_all();
        std::snprintf(TbPathList, sizeof TbPathList, "%s", saved_path);
        TbCacheBytes = saved_cache_bytes;
        std::filesystem::remove_all(dir);
    }

    std::string at(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::vector<u8>& bytes) const {
        tbt_write_file(at(name), bytes);
    }
    // Entry counts of a table for this test (the next tb_free_all forgets them).
    static int use_entries(const char* name, u64 white, u64 black) {
        int id = tbt_id(name);
        TbDescriptors[id].entries[0] = white;
        TbDescriptors[id].entries[1] = black;
        return id;
    }
    // Registers the tables of a path list and builds the cache; its result.
    static int setup_tables(const std::string& list) {
        std::snprintf(TbPathList, sizeof TbPathList, "%s", list.c_str());
        return tb_cache_setup(1);
    }

    // Runs fn in a child process inside the test folder, its standard output
    // into a file.
    template <typename F>
    TbtChildResult in_child(F fn) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || std::freopen("out.txt", "w", stdout) == nullptr) _exit(98);
            fn();
            std::fflush(stdout);
            _exit(99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::vector<u8> out = tbt_read_file(at("out.txt"));
        std::vector<u8> debug = tbt_read_file(at("debug.txt"));
        std::filesystem::remove(at("out.txt"));
        std::filesystem::remove(at("debug.txt"));
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end()),
                std::string(debug.begin(), debug.end())};
    }
};
