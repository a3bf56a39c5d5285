/*
 * Exposes the six C entry points and routes each to the object CurrentPlugin points at, turning
 * any thrown exception into a result code so nothing escapes to the host. At load time a static
 * installer points CurrentPlugin at a base TSorvPlugin. That base stores the host's two service
 * entry points and otherwise answers TagResultNotOffered, and a concrete plug-in replaces it by
 * assigning the pointer. Every export goes through Forward, which also answers TagResultNotOffered
 * while CurrentPlugin is null.
 */
#include "sorvPlugin.h"

#include <exception>

namespace sorv::plugin {

TSorvPlugin* CurrentPlugin = nullptr;

int32_t TSorvPlugin::Initialize(const HostServices* services) {
    // A null services pointer leaves both entry points as they were, null by default, and still
    // reports success.
    if (services) {
        RegisterService = services->RegisterService;
        GetService = services->GetService;
    }
    return 0;
}

int32_t TSorvPlugin::GetLibInfo(int32_t, char*, int32_t) {
    return TagResultNotOffered;
}
int32_t TSorvPlugin::ShowConfig() {
    return TagResultNotOffered;
}
int32_t TSorvPlugin::GetTagInfo(const char16_t*, TTagInfo*, int32_t) {
    return TagResultNotOffered;
}
int32_t TSorvPlugin::SetTagInfo(const char16_t*, TTagInfo*) {
    return TagResultNotOffered;
}
int32_t TSorvPlugin::GetTagFieldInfo(TTagFieldList*, int32_t) {
    return TagResultNotOffered;
}

namespace {

// The base object answers until the concrete plug-in installs itself.
struct InstallBase {
    InstallBase() {
        static TSorvPlugin base;
        // Only fills an empty slot, so a concrete plug-in installed earlier during static
        // initialization is kept, while one installed later overwrites this.
        if (!CurrentPlugin) CurrentPlugin = &base;
    }
} installBase;

// No exception may cross the C boundary: a fault inside a file operation is a failed
// read or write, anything else is "not offered".
template <typename F>
int32_t Forward(int32_t onFault, F&& call) {
    if (!CurrentPlugin) return TagResultNotOffered;
    try {
        return call(*CurrentPlugin);
    } catch (...) {
        return onFault;
    }
}

}  // namespace

}  // namespace sorv::plugin

using sorv::plugin::Forward;
using sorv::plugin::TSorvPlugin;

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL Initialize(const HostServices* services) {
    return Forward(TagResultNotOffered, [&](TSorvPlugin& p) { return p.Initialize(services); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    return Forward(TagResultNotOffered, [&](TSorvPlugin& p) { return p.GetLibInfo(index, buffer, maxLength); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL ShowConfig() {
    return Forward(TagResultNotOffered, [&](TSorvPlugin& p) { return p.ShowConfig(); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    return Forward(TagResultFailed, [&](TSorvPlugin& p) { return p.GetTagInfo(fileName, values, count); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfo(const char16_t* fileName, TTagInfo* values) {
    return Forward(TagResultFailed, [&](TSorvPlugin& p) { return p.SetTagInfo(fileName, values); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    return Forward(TagResultNotOffered, [&](TSorvPlugin& p) { return p.GetTagFieldInfo(fields, count); });
}
