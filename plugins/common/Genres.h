// The genre names the tag plug-ins offer (the SDK's GenreList), looked up without regard
// to case, and the counted choice list a list field hands the host.
#pragma once

#include <string_view>

#include "TagEditorLibConsts.h"

namespace sorv::common {

// The index of `name` among the first `count` of `names`, compared without regard to
// ASCII case; -1 when it is none of them.
int FindIgnoringCase(const char* const* names, int count, std::string_view name);

// The choices of a list field, for its descriptor's ExtraData: a counted array over the
// first N of `names` (texts that live as long as the library). The plug-in keeps it for as
// long as it is loaded; the host never frees it.
template <int N>
class ChoiceList {
public:
    explicit ChoiceList(const char* const* names) {
        storage_.header.RefCount = -1;  // never freed
        storage_.header.Count = N;
        for (int i = 0; i < N; ++i) storage_.items[i] = names[i];
        list_ = storage_.items;
    }
    ChoiceList(const ChoiceList&) = delete;
    ChoiceList& operator=(const ChoiceList&) = delete;

    TTagListData* Data() { return &list_; }

private:
    // The count sits in the 8 bytes right before element 0, as the SDK's arrays have it.
    struct alignas(8) Storage {
        sorv_sdk::ArrayHeader header;
        const char* items[N];
    };
    Storage storage_{};
    TTagListData list_ = nullptr;
};

}  // namespace sorv::common
