// Replays the files of corpus folders through a fuzz target, without
// libFuzzer: the regression run of the test command. Any sanitizer report
// or crash fails it.
//
// Usage: REPLAYER FOLDER...   (a missing folder is skipped)

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by targets that count the records they reach.
extern "C" unsigned long QuorlFuzzRecordsSeen() __attribute__((weak));

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* dir = opendir(argv[i]);
        if (!dir) continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        std::vector<uint8_t> bytes;
        for (const std::string& name : names) {
            if (!ReadFile(std::string(argv[i]) + "/" + name, bytes)) continue;
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    printf("replayed %d inputs\n", replayed);
    if (QuorlFuzzRecordsSeen) printf("records delivered: %lu\n", QuorlFuzzRecordsSeen());
    return replayed > 0 ? 0 : 1;
}
