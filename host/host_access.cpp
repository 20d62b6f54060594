/*
 * Turns the host's core record and environment into plain calls for the rest of the module.
 * g_hostCore and g_hostEnv must be set before any call: most functions dereference them without a
 * check, and only host_messages, host_current_tool and host_macro_task_tool test for null. Kernel
 * services go through kernel_op, which marks the slot's table used and casts the slot to the
 * operation type. Environment, allocator and pool services are function pointers, each called with
 * its own record as the first argument.
 */
#include "host/host_access.h"

#include "host/host_abi.h"
#include "host/kernel_op.h"

HostCore* g_hostCore = nullptr;
HostEnvironment* g_hostEnv = nullptr;

MessageService* host_messages() { return g_hostEnv ? g_hostEnv->messages : nullptr; }

ToolContext* host_current_tool() {
  // A nonzero noCurrentTask means there is no task even when currentTask is set, so every caller
  // that depends on a current tool gets null in that state.
  if (g_hostCore == nullptr || g_hostCore->noCurrentTask != 0 || g_hostCore->currentTask == nullptr) {
    return nullptr;
  }
  return g_hostCore->currentTask->tool;
}

uint32_t host_tool_id(const ToolContext* tool) { return tool->id; }

void* host_allocate(ToolContext* tool, uint64_t size, uint32_t flags) {
  HostAllocator* a = tool->allocator;
  return a->allocate(a, size, flags);
}

void host_set_tool_module_slot(ToolContext* tool, void* state) {
  kernel_op<SetToolModuleSlotOp>(K_SET_TOOL_MODULE_SLOT)(tool, RAND_MODULE_SLOT, state);
}

void* host_registration_allocate(uint64_t size, uint32_t flags) {
  HostAllocator* a = g_hostCore->registrationAllocator;
  return a->allocate(a, size, flags);
}

void host_fatal_error(uint32_t code) {
  // The second argument is always 0; the trap keeps the function's no-return promise.
  kernel_op<FatalErrorOp>(K_FATAL_ERROR)(code, 0);
  // The host's fatal error does not come back; should it, stop here all the same.
  __builtin_trap();
}

uint32_t host_get_system_option(const char* name, int64_t length, void* value, ToolContext* tool) {
  return kernel_op<GetSystemOptionOp>(K_GET_SYSTEM_OPTION)(name, length, 0, 0, 0, value, nullptr, tool);
}

uint32_t host_format_into(char* buffer, int64_t capacity, const char* format, int64_t value) {
  return kernel_op<FormatIntoOp>(K_FORMAT_INTO)(buffer, capacity, format, value);
}

void host_get_short_name(char* buffer8) { kernel_op<GetShortNameOp>(K_GET_SHORT_NAME)(buffer8); }

ToolContext* host_macro_task_tool() {
  // An override task takes precedence over the current task.
  HostTask* base = g_hostCore->taskOverride ? g_hostCore->taskOverride : g_hostCore->currentTask;
  if (base == nullptr) return nullptr;
  // An owner of TASK_OWNS_ITSELF resolves to the current task, not to base: with an override set
  // whose owner is TASK_OWNS_ITSELF, the current task's tool is returned, not the override's.
  HostTask* task = base->ownerTask == TASK_OWNS_ITSELF ? g_hostCore->currentTask : base->ownerTask;
  if (task == nullptr) return nullptr;
  return task->tool;
}

void* host_macro_context(ToolContext* tool) {
  return kernel_op<GetMacroContextOp>(K_GET_MACRO_CONTEXT)(tool);
}

uint32_t host_set_macro_variable(void* context, const char* name, int64_t nameLength, const char* value,
                                 int64_t valueLength, int32_t scope) {
  return kernel_op<SetMacroVariableOp>(K_SET_MACRO_VARIABLE)(context, name, nameLength, value, valueLength,
                                                              scope, 0);
}

void host_log_line(int32_t lineType, const char* bytes, int64_t length) {
  // The line type is formatted while the log mode is -1, and mode 0 is restored before the bytes
  // go out through the current tool, which may be null.
  kernel_op<SetLogModeOp>(K_SET_LOG_MODE)(nullptr, -1);
  kernel_op<LogFormatOp>(K_LOG_FORMAT)("%*z", lineType);
  kernel_op<SetLogModeOp>(K_SET_LOG_MODE)(nullptr, 0);
  kernel_op<LogWriteOp>(K_LOG_WRITE)(host_current_tool(), bytes, length);
}

uint64_t host_thread_word() { return g_hostEnv->currentThread(g_hostEnv)->threadWord; }

HostPool* host_create_pool() {
  PoolOptions options{};
  options.flags = POOL_FLAGS;
  // All options stay zero except flags; the same POOL_FLAGS are passed on every pool allocation.
  return g_hostEnv->createPool(g_hostEnv, &options, 0, "WORKPOOL");
}

void* host_pool_allocate(HostPool* pool, uint64_t bytes) { return pool->poolAllocate(pool, bytes, POOL_FLAGS); }

void host_pool_free(HostPool* pool, void* block) { pool->poolFree(pool, block); }

void host_pool_destroy(HostPool* pool) { pool->poolDestroy(pool); }
