// system/process_internal.h: handlers of the processes family that live in system/process_control.cpp
// (finding, waiting for, closing and inspecting processes; administrator check and shutdown), listed by
// the family's table in system/processes.cpp. No other folder includes this.
#pragma once

class ScriptEngine;
class Variant;
struct ArgumentList;

int BiProcessExists(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessClose(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessWait(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessWaitClose(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessList(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessSetPriority(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiProcessGetStats(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiIsAdmin(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiShutdown(ScriptEngine& engine, ArgumentList& args, Variant& result);
