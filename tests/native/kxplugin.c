/* tests/native/kxplugin.c: the plug-ins of the plug-in script tests, one source built four ways:
   KX_PLUGIN_A (with KX3_FreeVar, cdecl), KX_PLUGIN_B (no KX3_FreeVar), KX_PLUGIN_STD (stdcall exports)
   and KX_PLUGIN_BOGUS (a details table with a negative count). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KX_EXPORT __declspec(dllexport)
#ifdef KX_PLUGIN_STD
#define KX_CALL __stdcall
#else
#define KX_CALL __cdecl
#endif

typedef struct {
    const char *name;
    int minimum;
    int maximum;
} PluginEntry;

typedef struct {
    int type;
    int unused;
    union {
        int i32;
        __int64 i64;
        double dbl;
        char *text;
        void *handle;
    } v;
} PluginValue;

static volatile LONG gFreed = 0;

/* Describes each argument as "type:value" and returns the text (or, with one Int32 argument below 0,
   sets @error and @extended from it and returns nothing). */
KX_EXPORT int KX_CALL PlugDescribe(int argc, PluginValue *args, PluginValue **result, int *error, int *extended) {
    static PluginValue out;
    static char text[1024];
    int i;
    text[0] = 0;
    if (argc == 1 && args[0].type == 1 && args[0].v.i32 < 0) {
        *error = -args[0].v.i32;
        *extended = 99;
        return 0;
    }
    for (i = 0; i < argc; ++i) {
        char item[256];
        switch (args[i].type) {
        case 1: snprintf(item, sizeof item, "1:%d", args[i].v.i32); break;
        case 2: snprintf(item, sizeof item, "2:%lld", (long long)args[i].v.i64); break;
        case 3: snprintf(item, sizeof item, "3:%g", args[i].v.dbl); break;
        case 4: snprintf(item, sizeof item, "4:%s", args[i].v.text); break;
        case 5: snprintf(item, sizeof item, "5:%p", args[i].v.handle); break;
        default: snprintf(item, sizeof item, "?"); break;
        }
        if (i) strcat(text, " ");
        strcat(text, item);
    }
    out.type = 4;
    out.v.text = text;
    *result = &out;
    return 0;
}

/* Returns its first argument as a value of the type given by the second. */
KX_EXPORT int KX_CALL PlugMake(int argc, PluginValue *args, PluginValue **result, int *error, int *extended) {
    PluginValue *out = (PluginValue *)calloc(1, sizeof(PluginValue));
    (void)argc;
    (void)error;
    (void)extended;
    out->type = args[1].v.i32;
    out->unused = 1; /* marks an allocated result for KX3_FreeVar */
    switch (out->type) {
    case 2: out->v.i64 = (__int64)args[0].v.i32 * 4294967296LL; break;
    case 3: out->v.dbl = args[0].v.i32 + 0.5; break;
    case 4: out->v.text = NULL; break; /* a null text: the script gets "" */
    case 5: out->v.handle = (void *)(INT_PTR)args[0].v.i32; break;
    default: out->v.i32 = args[0].v.i32; break;
    }
    *result = out;
    return 0;
}

/* No result: the script gets 1. */
KX_EXPORT int KX_CALL PlugNothing(int argc, PluginValue *args, PluginValue **result, int *error, int *extended) {
    (void)argc; (void)args; (void)result; (void)error; (void)extended;
    return 0;
}

/* The common name: which plug-in answered. */
KX_EXPORT int KX_CALL PlugWhich(int argc, PluginValue *args, PluginValue **result, int *error, int *extended) {
    static PluginValue out;
    (void)argc; (void)args; (void)error; (void)extended;
    out.type = 4;
#if defined(KX_PLUGIN_A)
    out.v.text = "A";
#elif defined(KX_PLUGIN_B)
    out.v.text = "B";
#else
    out.v.text = "STD";
#endif
    *result = &out;
    return 0;
}

KX_EXPORT int KX_CALL PlugFreed(int argc, PluginValue *args, PluginValue **result, int *error, int *extended) {
    static PluginValue out;
    (void)argc; (void)args; (void)error; (void)extended;
    out.type = 1;
    out.v.i32 = (int)gFreed;
    *result = &out;
    return 0;
}

#ifdef KX_PLUGIN_A
KX_EXPORT void KX_CALL KX3_FreeVar(PluginValue *value) {
    InterlockedIncrement(&gFreed);
    if (value->unused == 1) free(value);
}
#endif

#ifdef KX_PLUGIN_BOGUS
static PluginEntry gEntries[] = {{NULL, 0, 0}, {"PlugNothing", 0, 0}};
KX_EXPORT void KX_CALL KX3_GetPluginDetails(int *count, PluginEntry **entries) {
    *count = -5;
    *entries = gEntries;
}
#else
static PluginEntry gEntries[] = {
    {"PlugDescribe", 0, 8}, {"PlugMake", 2, 2}, {"PlugNothing", 0, 0}, {"PlugWhich", 0, 0},
    {"PlugFreed", 0, 0}, {NULL, 0, 0}, {"PlugMissingExport", 0, 0},
};
KX_EXPORT void KX_CALL KX3_GetPluginDetails(int *count, PluginEntry **entries) {
    *count = sizeof gEntries / sizeof gEntries[0];
    *entries = gEntries;
}
#endif
