// Replays every input kept in fuzz/regress/ (inputs that once crashed, leaked or
// hung a decoder) through the import, the file and the stream entry points.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../fuzz/fuzz_entry.h"

namespace {

std::vector<std::string> regressionInputs()
{
    std::vector<std::string> names;
    const std::string dir = KAJ_SOURCE_DIR "/fuzz/regress";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (entry->d_name[0] != '.') names.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return names;
}

std::vector<uint8_t> readAll(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    return bytes;
}

int openDescriptors()
{
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) count++;
        closedir(d);
    }
    return count;
}

TEST(FuzzRegress, EveryKeptInputDecodesOrFailsCleanly)
{
    std::vector<std::string> inputs = regressionInputs();
    if (inputs.empty()) GTEST_SKIP() << "no inputs in fuzz/regress/";
    COND_PopCondition(TRUE);

    const std::string path = "/tmp/kaj_regress." + std::to_string(getpid()) + ".dcm";
    fflush(stdout);
    int savedStdout = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    int before = openDescriptors();
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        std::vector<uint8_t> bytes = readAll(input);
        fuzzentry::runImport(bytes.data(), bytes.size());
        fuzzentry::runReadStream(bytes.data(), bytes.size());
        fuzzentry::runOpenFile(bytes.data(), bytes.size(), path.c_str());
        EXPECT_EQ(openDescriptors(), before) << "a descriptor stayed open";
    }
    fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    close(devNull);
    unlink(path.c_str());
}

}  // namespace
