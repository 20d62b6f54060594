// The module's view of the host: the records kept by mcn_main and access to
// the host's kernel and environment services. Only host/ includes the host
// layouts (besides the call record rand/ reads); the rest of the module
// reaches the host through these functions.
#pragma once
#include <cstdint>

struct HostCore;
struct HostEnvironment;
struct MessageService;
struct ToolContext;

// Written once by mcn_main, read by every caller of the host.
extern HostCore* g_hostCore;
extern HostEnvironment* g_hostEnv;

MessageService* host_messages();   // HostEnvironment.messages, may be null
ToolContext* host_current_tool();  // null when the host has no current task
uint64_t host_thread_word();       // ThreadRecord.threadWord of HostEnvironment.currentThread
