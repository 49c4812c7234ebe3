// Process entry and exit: what runs before and after the wipe.
#pragma once

#include "platform/platform.h"

constexpr DWORD VERSION_INFO_SIZE = 148;
constexpr UINT PLATFORM_REFUSAL_BOX = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(PLATFORM_REFUSAL_BOX == 0x12000, "one OK button, no icon, task-modal, foreground");

[[noreturn]] void ProcessEntry();
