// The module's view of the host: the records kept by mcn_main and access to
// the host's kernel and environment services. The rest of the module reaches
// the host through these functions (and reads only the call record itself);
// the layouts come in for the one inline reader below.
#pragma once
#include <cstdint>

#include "host/host_abi.h"

struct HostCore;
struct HostEnvironment;
struct MessageService;
struct ToolContext;
struct HostPool;

// Written once by mcn_main, read by every caller of the host.
extern HostCore* g_hostCore;
extern HostEnvironment* g_hostEnv;

MessageService* host_messages();   // HostEnvironment.messages, may be null
ToolContext* host_current_tool();  // null when the host has no current task

// Tool records.
uint32_t host_tool_id(const ToolContext* tool);
void* host_allocate(ToolContext* tool, uint64_t size, uint32_t flags);  // zero-filled or null
// Entry RAND_MODULE_SLOT; inline, since every RAND call reads it.
inline void* host_tool_module_slot(const ToolContext* tool) { return tool->moduleSlots[RAND_MODULE_SLOT]; }
void host_set_tool_module_slot(ToolContext* tool, void* state);         // kernel setToolModuleSlot
// The registration allocator of HostCore.
void* host_registration_allocate(uint64_t size, uint32_t flags);

// Kernel services.
[[noreturn]] void host_fatal_error(uint32_t code);
uint32_t host_get_system_option(const char* name, int64_t length, void* value, ToolContext* tool);
uint32_t host_format_into(char* buffer, int64_t capacity, const char* format, int64_t value);
void host_get_short_name(char* buffer8);
// The tool of the task that macro variables go to: the owner of
// HostCore.taskOverride when set, else of HostCore.currentTask. Null without a task.
ToolContext* host_macro_task_tool();
void* host_macro_context(ToolContext* tool);
uint32_t host_set_macro_variable(void* context, const char* name, int64_t nameLength, const char* value,
                                 int64_t valueLength, int32_t scope);
// Opens a log line of the given type (1 error, 2 warning, 3 note) and writes the bytes.
void host_log_line(int32_t lineType, const char* bytes, int64_t length);

// Environment services.
uint64_t host_thread_word();  // ThreadRecord.threadWord of the current thread
HostPool* host_create_pool(); // the "WORKPOOL" pool, or null
void* host_pool_allocate(HostPool* pool, uint64_t bytes);
void host_pool_free(HostPool* pool, void* block);
void host_pool_destroy(HostPool* pool);
