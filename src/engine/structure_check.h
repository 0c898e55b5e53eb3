// engine/structure_check.h: the check, before the script runs, that block statements nest so
// that the run-time forward scans always find their partners.
#pragma once

class ScriptEngine;

// Checks every prepared line; reports the first problem as a parse error and returns false.
bool StructureCheck(ScriptEngine& engine);
