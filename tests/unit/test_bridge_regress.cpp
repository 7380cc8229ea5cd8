// Replays the kept inputs that once crashed a native (fuzz/regress/bridge_*) and the
// bridge seeds through every native family, as the bridge fuzz target runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/bridge_entry.h"
#include "support.h"

namespace {

std::vector<std::string> inputs()
{
    std::vector<std::string> paths;
    namespace fs = std::filesystem;
    for (const char *dir : {KAJ_SOURCE_DIR "/fuzz/regress", KAJ_SOURCE_DIR "/fuzz/corpus/fuzz_bridge"}) {
        std::error_code missing;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir, missing)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().parent_path().filename() != "regress" || name.rfind("bridge_", 0) == 0)
                paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(BridgeRegress, KeptInputsAndSeedsLeaveNothingBehind)
{
    const std::vector<std::string> paths = inputs();
    ASSERT_FALSE(paths.empty()) << "no bridge seeds in fuzz/corpus/fuzz_bridge/";
    COND_PopCondition(TRUE);
    const std::string file = "/tmp/kaj_bridge_regress." + std::to_string(getpid()) + ".dcm";
    fuzzentry::QuietStdout quiet;
    testing::internal::CaptureStderr();
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        const Bytes bytes = fileBytes(path);
        // Aborts (a crash under the sanitizers) when a native keeps what it borrowed or a file stays open.
        bridgeentry::runBridge(bytes.data(), bytes.size(), file.c_str());
    }
    (void)testing::internal::GetCapturedStderr();
    // The seeds reach the natives' own exceptions too (waveform natives on images, frames past the end).
    EXPECT_GT(bridgeentry::raisedCount, 0);
    unlink(file.c_str());
    unsetenv("KAJ_REDUCED");
    unsetenv("KAJ_EXPANDED");
}

} // namespace
