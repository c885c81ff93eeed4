// Registration of tablebase files: the names tried and their order, the
// directories of the path list, the men count, the material trie, and the
// fatal exits for damaged files (in a child process).
#include <filesystem>

#include "tests/tablebase/tb_fixture.h"

namespace {

TEST(TbDescriptors, FlagsAndExtents) {
    // The descriptor rows are rebuilt here directly, since this test uses no fixture.
    tb_descriptors_init();
    EXPECT_STREQ(TbDescriptors[0].name, "kk");
    EXPECT_EQ(TbDescriptors[0].flags, TB_FLAG_SYMMETRIC);
    struct Case {
        const char* name;
        u32 flags;
    };
    const Case cases[] = {
        {"kpk", 0},
        {"kpkp", 0},  // the same men, yet not symmetric
        {"knkn", TB_FLAG_SYMMETRIC},
        {"krnknn", TB_FLAG_WIDE},
        {"kqbnkq", TB_FLAG_SPLIT},
        {"kppkpp", TB_FLAG_SYMMETRIC | TB_FLAG_WIDE},
        {"krnkbn", TB_FLAG_WIDE | TB_FLAG_SPLIT},
        {"kqqpkq", TB_FLAG_SPLIT},
    };
    for (const Case& c : cases) {
        // tbt_id gives a table's row; each row also records its own id, checked below.
        int id = tbt_id(c.name);
        EXPECT_EQ(TbDescriptors[id].flags, c.flags) << c.name;
        EXPECT_STREQ(TbDescriptors[id].name, c.name);
        EXPECT_EQ(TbDescriptors[id].id, id);
    }
    // Extents: one per 2^31 bytes of a split side, plus one.
    TbDescriptor d = TbDescriptors[tbt_id("kqqpkq")];
    // One byte an entry: 8514011520 bytes over 2^31 = 2147483648 is 3 whole extents (3 x 2^31 =
    // 6442450944), plus one makes 4.
    d.entries[1] = 8514011520ull;
    EXPECT_EQ(tb_extent_count(d, 1), 4);
    d = TbDescriptors[tbt_id("krnkbn")];  // wide: two bytes an entry
    // Two bytes an entry: (3 x 2^30 + 5) x 2 = 3 x 2^31 + 10 bytes, again 3 whole extents plus
    // one.
    d.entries[0] = (u64{1} << 30) * 3 + 5;
    EXPECT_EQ(tb_extent_count(d, 0), 4);
    d = TbDescriptors[tbt_id("krnknn")];  // wide, not split: one file of any size
    // This count would need several extents if the table were split; without TB_FLAG_SPLIT the
    // answer stays 1.
    d.entries[0] = 5446215660ull;
    EXPECT_EQ(tb_extent_count(d, 0), 1);
}

using TbRegistry = TbFiles;

TEST_F(TbRegistry, FileNamesAreTriedInOrder) {
    struct Case {
        const char* table;
        std::vector<const char*> files;
        const char* found;  // null: not registered
        bool compressed;
    };
    const Case cases[] = {
        {"kqkr", {"kqkr.nbw"}, "kqkr.nbw", false},
        {"kqkr", {"kqkr.nbw.emd"}, "kqkr.nbw.emd", true},
        {"kqkr", {"kqkr_nbw.emd"}, "kqkr_nbw.emd", true},
        {"kqkr", {"kqkr_nbw_emd"}, "kqkr_nbw_emd", true},
        {"kqkr", {"kqkrnbw.emd"}, "kqkrnbw.emd", true},
        {"kqkr", {"kqkrnbw.emd", "kqkr.nbw.emd", "kqkr.nbw"}, "kqkr.nbw", false},
        {"kqkr", {"kqkrnbw.emd", "kqkr_nbw_emd"}, "kqkr_nbw_emd", true},
        {"kqkr", {"KQKR.nbw", "kqkr.nbb"}, nullptr, false},
        {"kbbknn", {"kbbknn_nbw.emd"}, "kbbknn_nbw.emd", true},
        {"kbbknn", {"kbbknnnbw.emd"}, nullptr, false},  // six men: not this form
        {"krnkbn", {"krnkbn.0.nbw"}, "krnkbn.0.nbw", false},
        {"krnkbn", {"krnkbn.0.nbw.emd"}, "krnkbn.0.nbw.emd", true},
        {"krnkbn", {"krnkbn.0_nbw.emd", "krnkbn_nbw.emd", "krnkbn.nbw"}, nullptr, false},
    };
    // Files with "emd" in their name get the compressed form of these 3000 zero bytes and the
    // others get the bytes themselves, so every candidate file holds the same content.
    const std::vector<u8> plain(3000, 0);
    const std::vector<u8> compressed = tbt_compress(plain).bytes;
    for (const Case& c : cases) {
        // Descriptors are freed and rebuilt for every case so that a path registered by an earlier
        // case cannot satisfy a later one.
        tb_free_all();
        tb_descriptors_init();
        int id = use_entries(c.table, 3000, 3000);
        // A split table gets 3 x 2^30 + 1500 White entries and no Black ones, which spreads White
        // over several extents; the cases show only numbered names such as krnkbn.0 are then found
        // for it.
        if (TbDescriptors[id].flags & TB_FLAG_SPLIT) use_entries(c.table, 3 * (u64{1} << 30) + 1500, 0);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        for (const char* f : c.files)
            write(f, std::string(f).find("emd") != std::string::npos ? compressed : plain);
        tb_init(dir.c_str());
        // White's file (side 0), first extent.
        const char* path = TbDescriptors[id].path[0][0];
        if (c.found == nullptr) {
            EXPECT_EQ(path, nullptr) << c.table << " " << c.files[0];
            continue;
        }
        ASSERT_NE(path, nullptr) << c.found;
        EXPECT_EQ(std::string(path), at(c.found));
        // In these cases a decoder is attached exactly when the registered file is a compressed
        // form.
        EXPECT_EQ(TbDescriptors[id].decode[0][0] != nullptr, c.compressed) << c.found;
        // Only White files were written, so side 1 stays unregistered.
        EXPECT_EQ(tb_is_registered(id, 0), 1);
        EXPECT_EQ(tb_is_registered(id, 1), 0);
    }
}

TEST_F(TbRegistry, DirectoriesOfThePathListInOrder) {
    use_entries("kpk", 100, 100);
    // a holds only White's kpk file (bytes of 1); b holds both sides (bytes of 2).
    const std::string a = at("a"), b = at("b");
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    tbt_write_file(a + "/kpk.nbw", std::vector<u8>(100, 1));
    tbt_write_file(b + "/kpk.nbw", std::vector<u8>(100, 2));
    tbt_write_file(b + "/kpk.nbb", std::vector<u8>(100, 2));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Running from inside a makes an empty entry of the list find a's file under its bare name, as
    // the fourth and fifth cases expect.
    ASSERT_EQ(chdir(a.c_str()), 0);
    struct Case {
        std::string list;
        std::string white, black;
    };
    // For each side the first folder in the list that holds the file wins, whatever the separator
    // (; , or :); a trailing slash is not doubled, and empty entries mean the working directory.
    const Case cases[] = {
        {a + ";" + b, a + "/kpk.nbw", b + "/kpk.nbb"},
        {b + "," + a, b + "/kpk.nbw", b + "/kpk.nbb"},
        {a + "/:" + b + "/", a + "/kpk.nbw", b + "/kpk.nbb"},
        {"", "kpk.nbw", ""},  // the working directory
        {":" + b, "kpk.nbw", b + "/kpk.nbb"},
        {b + "::", b + "/kpk.nbw", b + "/kpk.nbb"},
    };
    for (const Case& c : cases) {
        // 3 is the men count of the largest registered table, kpk.
        EXPECT_EQ(tb_init(c.list.c_str()), 3) << c.list;
        // Row 1 is kpk, as the trie lookup below also shows.
        const TbDescriptor& d = TbDescriptors[1];
        EXPECT_EQ(d.path[0][0] ? std::string(d.path[0][0]) : "", c.white) << c.list;
        EXPECT_EQ(d.path[1][0] ? std::string(d.path[1][0]) : "", c.black) << c.list;
    }
    // A folder without tables: none registered, the trie keeps the material.
    EXPECT_EQ(tb_init(dir.c_str()), 0);
    EXPECT_EQ(tb_is_registered(1, 0), 0);
    // The kpk material still resolves to id 1 even though no kpk file is registered now.
    const i32 kpk[TB_TRIE_LEVELS] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(tb_lookup_table_id(kpk), 1);
    // The working directory is restored so later tests do not run inside a.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(TbRegistry, MenOfTheLargestTable) {
    struct Case {
        std::vector<const char*> files;
        int men;
    };
    const Case cases[] = {
        {{}, 0},
        {{"kpk.nbb"}, 3},
        {{"kqk.nbw", "kpkp.nbw"}, 4},
        {{"kppkp.nbb", "kpk.nbw"}, 5},
        {{"knnknn.nbw"}, 6},
        {{"kqqpkq.0.nbb"}, 6},
    };
    for (const Case& c : cases) {
        tb_free_all();
        tb_descriptors_init();
        // Only a table whose file is written below counts towards TbMaxMen; the others merely have
        // entry counts.
        for (const char* t : {"kpk", "kqk", "kpkp", "kppkp", "knnknn"}) use_entries(t, 10, 10);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        for (const char* f : c.files) write(f, std::vector<u8>(10, 0));
        EXPECT_EQ(setup_tables(dir), 1);
        EXPECT_EQ(TbMaxMen, c.men) << (c.files.empty() ? "none" : c.files[0]);
        // The probe's bitmap: 10^(men - 2) / 2 bytes.
        const u32 bitmap[] = {0, 0, 0, 5, 50, 500, 5000};
        // With no table registered the bitmap and cache are not checked.
        if (c.men >= 3) {
            EXPECT_EQ(TbAvailabilityBytes, bitmap[c.men]);
            EXPECT_EQ(TbCache.entry_count, 126u);  // 1 MB by default
        }
    }
}

TEST_F(TbRegistry, TrieHoldsBothColourOrders) {
    use_entries("kqkr", 10, 10);
    use_entries("kpkp", 10, 10);
    use_entries("knkn", 10, 10);
    write("kqkr.nbb", std::vector<u8>(10, 0));
    write("kpkp.nbw", std::vector<u8>(10, 0));
    write("knkn.nbw", std::vector<u8>(10, 0));
    // 4 is the men count of the largest registered table.
    EXPECT_EQ(tb_init(dir.c_str()), 4);
    int kqkr = tbt_id("kqkr");
    // Only kqkr.nbb was written, so only Black to move is registered.
    EXPECT_EQ(tb_is_registered(kqkr, 0), 0);
    EXPECT_EQ(tb_is_registered(kqkr, 1), 1);
    struct Case {
        i32 counts[TB_TRIE_LEVELS];
        i32 id;
    };
    // Each row is the men counts over TB_TRIE_LEVELS levels; a positive id is the material as the
    // table holds it, a negative one is the same table with colours reversed.
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, kqkr},
        {{0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, -kqkr},
        // kpkp is not symmetric: the reversed id overwrites its own leaf.
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, -tbt_id("kpkp")},
        {{0, 1, 0, 0, 0, 0, 1, 0, 0, 0}, tbt_id("knkn")},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},  // never registered
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},  // more men than any table
        {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tb_lookup_table_id(c.counts), c.id);
    // Symmetric tables register one file for both sides.
    EXPECT_EQ(tb_is_registered(tbt_id("knkn"), 1), 1);
}

TEST_F(TbRegistry, DamagedFilesEndTheProgram) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<u8> bytes;
        std::string out;    // standard output, the folder written as D
        std::string debug;  // the fatal message
    };
    const std::vector<u8> plain(1000, 3);
    const TbtEmdFile good = tbt_compress(plain);
    // Each copy of the sound compressed file is damaged in one way only, so each case reaches a
    // single fault.
    TbtEmdFile bad_signature = good, bad_crc = good, truncated = good, b12 = good;
    TbtEmdFile short_header = good, h83 = good, distances = good, format = good;
    bad_signature.bytes[0] = 'c';
    short_header.bytes.resize(79);
    h83.bytes[67] = 83;  // the header length's low byte
    // With bytes 64 to 66 zeroed, the four bytes up to 67 read as a header length of 83.
    h83.bytes[64] = h83.bytes[65] = h83.bytes[66] = 0;
    distances.bytes[71] = 23;
    format.bytes[79] ^= 1;
    TbtEmdParts incomplete = tbt_compress_parts(plain);
    for (u8& l : incomplete.lengths)
        if (l != 0) l = 20;
    // The last header byte is flipped, so the header no longer matches its CRC.
    bad_crc.bytes[good.header_length - 1] ^= 1;
    truncated.bytes.pop_back();
    b12.bytes[70] = 12;
    // The CRC is recomputed after the block-size byte is set to 12, so only the size is wrong:
    // 2^12 = 4096, the size the message names.
    tbt_fix_crc(b12);
    // 2 x 2999 bytes is 2999 wide entries, one short of the 3000 entries the second extent must
    // hold.
    std::vector<u8> wide_split = tbt_compress(std::vector<u8>(2 * 2999, 0)).bytes;
    const Case cases[] = {
        {"plain, a byte too long", "kpk.nbw", std::vector<u8>(1001, 0),
         "*** D/kpk.nbw corrupted 1000 1000 1001\n", "*** D/kpk.nbw corrupted "},
        {"plain, a byte short", "kpk.nbb", std::vector<u8>(1999, 0),
         "*** D/kpk.nbb corrupted 2000 2000 1999\n", "*** D/kpk.nbb corrupted "},
        {"signature", "kpk.nbw.emd", bad_signature.bytes, "read error\n",
         "*** Unable to read D/kpk.nbw.emd - 182274 "},
        {"header CRC", "kpk_nbw.emd", bad_crc.bytes, "file broken\n",
         "*** Unable to read D/kpk_nbw.emd - 190214 "},
        {"blocks cut short", "kpknbw.emd", truncated.bytes, "out of memory\n",
         "*** Unable to read D/kpknbw.emd - 188677 "},
        {"fewer than 80 bytes", "kpk.nbw.emd", short_header.bytes, "read error\n",
         "*** Unable to read D/kpk.nbw.emd - 181506 "},
        {"header length 83", "kpk.nbw.emd", h83.bytes, "file broken\n",
         "*** Unable to read D/kpk.nbw.emd - 184582 "},
        {"distance count", "kpk.nbw.emd", distances.bytes, "file broken\n",
         "*** Unable to read D/kpk.nbw.emd - 185350 "},
        {"format word", "kpk.nbw.emd", format.bytes, "file broken\n",
         "*** Unable to read D/kpk.nbw.emd - 186630 "},
        {"incomplete code", "kpk.nbw.emd", tbt_assemble(incomplete).bytes, "file broken\n",
         "*** Unable to read D/kpk.nbw.emd - 210694 "},
        {"block size 4096", "kpk.nbw.emd", b12.bytes, "", "*** D/kpk.nbw.emd: Unsupported block size 4096\n"},
        {"plain size", "kpk.nbb.emd", good.bytes, "*** D/kpk.nbb.emd corrupted 2000 2000 1000\n",
         "*** D/kpk.nbb.emd corrupted "},
        {"split extent neither full nor the rest", "krnkbn.1.nbw.emd", wide_split,
         "*** D/krnkbn.1.nbw.emd corrupted 1073741824 3000 2999\n", "*** D/krnkbn.1.nbw.emd corrupted "},
    };
    // Writes the real folder in place of each "D" in "D/"; the search resumes after the inserted
    // text so it is not scanned again.
    auto with_folder = [&](std::string text) {
        for (std::size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at + dir.size()))
            text.replace(at, 1, dir);
        return text;
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        // A wide plain file of any size is accepted; the extent before the
        // damaged one is plain.
        write("krnknn.nbw", std::vector<u8>(7, 0));
        write("krnkbn.0.nbw", std::vector<u8>(7, 0));
        // The damaged file goes in beside the sound plain ones, so the one fault is what ends
        // registration.
        write(c.file, c.bytes);
        // Registration runs in a child so that its fatal exit can be observed; the child's exit
        // code, standard output and debug text come back in r.
        TbtChildResult r = in_child([&] {
            // kpk has 1000 White and 2000 Black entries, the sizes the "corrupted" messages quote
            // first; krnkbn's 2^30 + 3000 entries make a full first extent of 1073741824 and a
            // second of 3000.
            use_entries("kpk", 1000, 2000);
            use_entries("krnknn", 1000, 1000);
            use_entries("krnkbn", (u64{1} << 30) + 3000, 0);
            tb_init(dir.c_str());
        });
        // Every kind of damage ends with exit code 1.
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, with_folder(c.out)) << c.name;
        EXPECT_EQ(r.debug, with_folder(c.debug)) << c.name;
    }
    // The same folder with sound files registers.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    write("krnknn.nbw", std::vector<u8>(7, 0));
    write("kpk.nbw", plain);
    write("kpk.nbb.emd", tbt_compress(std::vector<u8>(2000, 1)).bytes);
    write("krnkbn.0.nbw", std::vector<u8>(7, 0));
    write("krnkbn.1.nbw.emd", tbt_compress(std::vector<u8>(2 * 3000, 0)).bytes);
    TbtChildResult r = in_child([&] {
        use_entries("kpk", 1000, 2000);
        use_entries("krnknn", 1000, 1000);
        use_entries("krnkbn", (u64{1} << 30) + 3000, 0);
        int men = tb_init(dir.c_str());
        std::printf("%d %d\n", men, tb_is_registered(tbt_id("krnkbn"), 0));
    });
    // 99, not the 1 of a fatal exit: registration returned normally.
    EXPECT_EQ(r.code, 99);
    // Six men, the largest of the registered tables, and krnkbn registered for White from its two
    // extents.
    EXPECT_EQ(r.out, "6 1\n");
}

}  // namespace
