// Lines the program prints, as the tests expect them byte for byte.
#pragma once

#include <cstdint>

namespace expected {

// The fill's largest write: a work file of 2,147,483,647 bytes in 40 slices.
constexpr uint32_t FULL_SLICE = 53687091;

constexpr char BANNER[] = "Nullmark 20160712\r\n";
constexpr char PRESS_ESCAPE[] = "Press Escape key to cleanly abort.\r\n";
constexpr char ABORTED[] = "User pressed Escape key! Aborting, please be patient while free space is restored.\r\n";
constexpr char STOPPED[] = "Stop requested! Aborting, please be patient while free space is restored.\r\n";
constexpr char HELP[] =
    "Nullmark 20160712\r\n"
    "This program does a full wipe of the free space on a hard drive.\r\n"
    "The wipe is designed to be a simple way to make sure erased files\r\n"
    "and deleted information are really gone from the disk.\r\n"
    "Provide the drive letter to clean on the command line.\r\n"
    "Syntax: NULLMARK C\r\n";

}  // namespace expected
