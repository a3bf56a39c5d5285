// The exports every tag plug-in shares, over a plug-in object that records what reaches
// it and throws on request: the host's arguments are checked before the object sees
// them, file names arrive as UTF-8, and no exception leaves the library.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "TagPlugin.h"

namespace sorv::test {
namespace {

// The exports reach this object through ThisPlugin below. Each override throws when `fail` is set
// and otherwise writes a short account of its arguments into `last`, so a test can tell whether a
// call got past the exports' checks and what it carried.
class RecordingPlugin final : public common::TagPlugin {
public:
    // The third value is what GetLibInfo hands back for LibInfoExtensions: ".tst", four bytes, as
    // the first test checks.
    RecordingPlugin() : TagPlugin({"2.0", "Test", ".tst", "Tester"}) {}

    void Initialize(const HostServices& services) override {
        if (fail) throw std::runtime_error("initialize");
        // Keeping the host's GetService lets a test see whether Initialize reached the object: it
        // stays nullptr after Initialize(nullptr) and becomes &NoService after Initialize(&host).
        getService = services.GetService;
    }
    int32_t GetFields(TTagFieldRec*, int32_t count) override {
        if (fail) throw std::runtime_error("fields");
        last = "fields " + std::to_string(count);
        // Echoes the count it was given; GetTagFieldInfo(&fields, -3) logs "fields 0", so the
        // export has already turned a negative count into zero by the time it gets here.
        return count;
    }
    int32_t GetTags(const std::string& path, TTagInfoRec*, int32_t count) override {
        // A std::bad_alloc rather than a runtime_error, so the catch in the exports is shown to
        // cover other standard exceptions too; the host still gets TagResultFailed.
        if (fail) throw std::bad_alloc();
        last = "get " + path + " " + std::to_string(count);
        return 1;
    }
    int32_t SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                    const common::ExpectedState* expected) override {
        if (fail) throw std::runtime_error("set");
        // The count comes from the host's counted array: 3 for a three-record array, and 0 with
        // null records when the array pointer or the pointer to it is null.
        last = "set " + path + " " + std::to_string(count) + (records ? " records" : " none");
        // Only SetTagInfoEx with a context that is long enough and asks for the file state passes
        // a non-null `expected`.
        if (expected) last += " expects inode " + std::to_string(expected->inode);
        return TagResultOk;
    }

    // Reached sets and clears this around each call; the plug-in is one static object, so a flag
    // left set would make every later test throw.
    bool fail = false;
    std::string last;
    TGetServiceProc getService = nullptr;
};

// ThisPlugin returns the RecordingPlugin defined at the end of the file, so the downcast holds.
RecordingPlugin& Recorder() {
    return static_cast<RecordingPlugin&>(common::ThisPlugin());
}

// A GetService that offers nothing; the tests only compare its address.
void* TAGEDITOR_CALL NoService(const char*) {
    return nullptr;
}

// Calls `call` with the plug-in reset; returns what reached it ("" for nothing).
template <typename F>
std::string Reached(F&& call, int32_t want, bool fail = false) {
    // Clearing `last` first means an empty result proves the object was never called, rather than
    // showing an earlier call's account.
    Recorder().last.clear();
    Recorder().fail = fail;
    EXPECT_EQ(call(), want);
    Recorder().fail = false;
    return Recorder().last;
}

TEST(TagPlugin, ArgumentsAreCheckedBeforeThePluginSeesThem) {
    TTagInfo records = AllocCountedArray<TTagInfoRec>(3);
    TTagInfo none = nullptr;
    TTagFieldList fields = AllocCountedArray<TTagFieldRec>(2);
    TTagFieldList noFields = nullptr;
    // Holds 0x591C followed by a high surrogate with no low surrogate after it, ended by 0.
    const char16_t name[] = {u'/', 0x591C, u'.', u't', 0xD800, 0};  // a lone surrogate at the end

    // The path arrives as UTF-8: 0x591C becomes three bytes, and the lone surrogate becomes the
    // replacement character instead of cutting the name short.
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(name, &records, 3); }, 1), "get /\xE5\xA4\x9C.t\xEF\xBF\xBD 3");
    // A null name, a null pointer or a null array, and a zero or negative count, each return 0
    // without calling the object.
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(nullptr, &records, 3); }, 0), "");
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(u"a", nullptr, 3); }, 0), "");
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(u"a", &none, 3); }, 0), "");
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(u"a", &records, 0); }, 0), "");
    EXPECT_EQ(Reached([&] { return ::GetTagInfo(u"a", &records, -4); }, 0), "");

    EXPECT_EQ(Reached([&] { return ::SetTagInfo(u"a", &records); }, 0), "set a 3 records");
    EXPECT_EQ(Reached([&] { return ::SetTagInfo(u"a", &none); }, 0), "set a 0 none");
    EXPECT_EQ(Reached([&] { return ::SetTagInfo(u"a", nullptr); }, 0), "set a 0 none");
    // A null name fails outright, while null records still reach the object as an empty save.
    EXPECT_EQ(Reached([&] { return ::SetTagInfo(nullptr, &records); }, TagResultFailed), "");

    // SetTagInfoEx passes on the file state its context asks for, and only that.
    TSaveContext context{sizeof(TSaveContext), SaveContextFileState, 1, 77, 2, 3, 4};
    // The context carries its own size and a flag before the state; 77 sits where the object
    // reports the inode.
    EXPECT_EQ(Reached([&] { return ::SetTagInfoEx(u"a", &records, &context); }, 0), "set a 3 records expects inode 77");
    EXPECT_EQ(Reached([&] { return ::SetTagInfoEx(u"a", &records, nullptr); }, 0), "set a 3 records");
    // With Size eight bytes short, the state is ignored but the save still goes ahead without it.
    context.Size = sizeof(TSaveContext) - 8;  // too short to hold the state
    EXPECT_EQ(Reached([&] { return ::SetTagInfoEx(u"a", &records, &context); }, 0), "set a 3 records");
    context = {sizeof(TSaveContext), 0, 1, 77, 2, 3, 4};  // no state asked for
    EXPECT_EQ(Reached([&] { return ::SetTagInfoEx(u"a", &records, &context); }, 0), "set a 3 records");
    EXPECT_EQ(Reached([&] { return ::SetTagInfoEx(nullptr, &records, &context); }, TagResultFailed), "");

    EXPECT_EQ(Reached([&] { return ::GetTagFieldInfo(&fields, 2); }, 2), "fields 2");
    EXPECT_EQ(Reached([&] { return ::GetTagFieldInfo(&fields, -3); }, 0), "fields 0");
    EXPECT_EQ(Reached([&] { return ::GetTagFieldInfo(&noFields, 2); }, 0), "");
    EXPECT_EQ(Reached([&] { return ::GetTagFieldInfo(nullptr, 2); }, 0), "");

    char buffer[8] = "keep";
    for (int32_t index : {-1, 4}) EXPECT_EQ(::GetLibInfo(index, buffer, 8), TagResultNotOffered) << index;
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(::GetLibInfo(LibInfoExtensions, buffer, 8), 4);
    EXPECT_STREQ(buffer, ".tst");
    EXPECT_EQ(::ShowConfig(), TagResultNotOffered);

    HostServices host{nullptr, &NoService};
    // Initialize(nullptr) returns 0 and leaves getService untouched, so the object never saw the
    // call.
    EXPECT_EQ(::Initialize(nullptr), 0);
    EXPECT_EQ(Recorder().getService, nullptr);
    EXPECT_EQ(::Initialize(&host), 0);
    EXPECT_EQ(Recorder().getService, &NoService);
    FreeCountedArray(records);
    FreeCountedArray(fields);
}

TEST(TagPlugin, NoExceptionLeavesTheLibrary) {
    // A fault while a file is read or written is a failed operation; elsewhere "not offered".
    TTagInfo records = AllocCountedArray<TTagInfoRec>(1);
    TTagFieldList fields = AllocCountedArray<TTagFieldRec>(1);
    HostServices host{nullptr, &NoService};
    // With `fail` set, the failure shows up only in the return value: TagResultFailed for the file
    // operations, TagResultNotOffered for the field list and Initialize.
    Reached([&] { return ::GetTagInfo(u"a", &records, 1); }, TagResultFailed, true);
    Reached([&] { return ::SetTagInfo(u"a", &records); }, TagResultFailed, true);
    Reached([&] { return ::GetTagFieldInfo(&fields, 1); }, TagResultNotOffered, true);
    Reached([&] { return ::Initialize(&host); }, TagResultNotOffered, true);
    FreeCountedArray(records);
    FreeCountedArray(fields);
}

}  // namespace
}  // namespace sorv::test

// Defines the hook the exports call; a function-local static builds the object on first use, and
// every test in the process shares it.
sorv::common::TagPlugin& sorv::common::ThisPlugin() {
    static sorv::test::RecordingPlugin plugin;
    return plugin;
}
