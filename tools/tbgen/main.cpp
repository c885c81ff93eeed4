// tolvan-tbgen: writes tablebase files of our own for tests.
//
//   tolvan-tbgen --samples OUTDIR
//       small compressed files that use every feature of the format, each as
//       NAME.emd with its plain bytes as NAME.plain (decoder tests, fuzzing
//       seeds).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tbgen/emd.h"
#include "uci/output.h"

namespace {

bool write_file(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int usage() {
    std::fprintf(stderr, "usage: tolvan-tbgen --samples OUTDIR\n");
    return 2;
}

int write_samples(const std::string& dir) {
    for (const EmdSample& s : emd_samples()) {
        std::vector<u8> check;
        std::string error;
        if (!emd_decode(s.file, &check, &error) || check != s.plain) {
            std::fprintf(stderr, "tolvan-tbgen: sample %s does not decode: %s\n", s.name.c_str(), error.c_str());
            return 1;
        }
        const std::string base = dir + "/" + s.name;
        if (!write_file(base + ".emd", s.file) || !write_file(base + ".plain", s.plain)) {
            std::fprintf(stderr, "tolvan-tbgen: cannot write %s.emd\n", base.c_str());
            return 1;
        }
        uci_print("%s.emd %zu bytes, %zu plain\n", base.c_str(), s.file.size(), s.plain.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) return write_samples(argv[2]);
    return usage();
}
