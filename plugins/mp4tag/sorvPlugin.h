// The plug-in framework: the six exports forward to the virtual operations of one plug-in
// object, CurrentPlugin. Nothing here is specific to MP4.
#pragma once

#include "PluginExports.h"
#include "TagEditorLibConsts.h"

namespace sorv::plugin {

class TSorvPlugin {
public:
    virtual ~TSorvPlugin() = default;

    // Stores the host's two entry points; returns 0.
    virtual int32_t Initialize(const HostServices* services);
    // The base answers -1 ("not offered") to the other five.
    virtual int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength);
    virtual int32_t ShowConfig();
    virtual int32_t GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
    virtual int32_t SetTagInfo(const char16_t* fileName, TTagInfo* values);
    virtual int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count);

    TRegisterServiceProc RegisterService = nullptr;
    TGetServiceProc GetService = nullptr;
};

// The object the exports forward to; null answers -1 everywhere. At load time it is a
// base TSorvPlugin until the concrete plug-in object replaces it.
extern TSorvPlugin* CurrentPlugin;

}  // namespace sorv::plugin
