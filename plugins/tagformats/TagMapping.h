// Between a file's values and the interface's value records: the field descriptors, the
// records handed out by GetTagInfo, and the edit a SetTagInfo asks for, decided by
// comparing what the host sends with what was handed out.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "TagEditorLibConsts.h"
#include "TagFormats.h"

namespace sorv::tagformats {

inline constexpr int kFieldCount = 22;
// Copies the descriptors into `fields` (at most `count`); returns how many.
int FillFieldDescriptors(TTagFieldRec* fields, int count);

// The texts as handed out: bytes of the file's charset, cut to 255 bytes on a
// character boundary.
struct HandedOut {
    int32_t Charset = 1;  // 0 code page 932, 1 UTF-8, 3 Windows-1252
    std::array<std::string, kTextFieldCount> Bytes;
    std::array<bool, kTextFieldCount> Truncated{};
};
HandedOut HandOut(const FileValues& values);

// Every record GetTagInfo gives for a file, in the order of the descriptors and then
// "charset".
std::vector<TTagInfoRec> MakeRecords(const FileValues& values);

// The edit the host's records ask for, against the file's values now. Records the plug-in
// does not know are ignored; a field without a record, or whose record is flagged
// TagFlagUnedited, is kept.
Edit MakeEdit(const FileValues& values, const TTagInfoRec* records, int32_t count);

// What the file must read after `edit` was written into a file that read `before`:
// false when `after` differs in a field.
bool ReadsAsWritten(const FileValues& before, const Edit& edit, const FileValues& after);

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& bytes);

}  // namespace sorv::tagformats
