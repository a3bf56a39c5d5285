// The tag plug-in on TagLib behind the exports: library information, field
// descriptors, and the read and the safe save of a file.
#pragma once

#include "TagPlugin.h"

namespace sorv::tagformats {

class TagFormatsPlugin final : public common::TagPlugin {
public:
    TagFormatsPlugin();

    int32_t GetFields(TTagFieldRec* fields, int32_t count) override;
    int32_t GetTags(const std::string& path, TTagInfoRec* records, int32_t count) override;
    int32_t SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                    const common::ExpectedState* expected) override;
    int32_t ListPictures(const std::string& path, std::vector<common::Picture>& out) override;
};

}  // namespace sorv::tagformats
