// The fixture of the tests that run the whole main routine on the fake.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/exit_codes.h"
#include "driver/wipe.h"
#include "fake.h"
#include "platform/win32/console_handles.h"
#include "program_output.h"
#include "text/text.h"

// The first lines of every run that measures the volume, with its size and
// first free space as the run prints them ("100,000").
inline std::string RunStart(const std::string& size, const std::string& freeSpace) {
    return std::string(expected::BANNER) + expected::PRESS_ESCAPE + "Size of C:\\ " + size + " bytes\r\n Free space " +
           freeSpace + " bytes\r\n";
}

class WholeRun : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        SetUpConsole();
    }

    // A volume of one-byte clusters, so every figure is exact.
    static void SmallVolume(uint64_t freeBytes) { fake::SetVolume(1, 1, freeBytes, 100000); }

    static int32_t Run(const std::u16string& argument) {
        UseCommandLine(argument.empty() ? u"NULLMARK" : u"NULLMARK " + argument);
        return WipeMain();
    }

    // After a fill that ends with the volume full, one small work file tries
    // a free file record; a volume that keeps no data in its records refuses
    // it, and it is deleted at once.
    static constexpr uint32_t RECORD_PROBE = 640;
    static std::vector<uint32_t> WithRecordProbe(std::vector<uint32_t> sizes) {
        sizes.push_back(RECORD_PROBE);
        return sizes;
    }

    static std::vector<uint32_t> WriteSizes() {
        std::vector<uint32_t> sizes;
        for (const fake::FileWrite& write : fake::FileWrites()) sizes.push_back(write.size);
        return sizes;
    }
};
