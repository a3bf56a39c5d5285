/*
 * Wraps a plug-in's picture calls for the host: listing a file's pictures, reading one picture's
 * bytes and staging picture changes. Listing and reading each ask the plug-in twice, first for a
 * count or size and then with a buffer of that size. Every call first checks HandlesPictures and
 * turns a thrown exception into TagResultFailed. The rest maps picture type numbers to and from
 * names and recognises JPEG and PNG data by their leading bytes.
 */
#include "host/PluginPictures.h"

#include <TagEditorLibConsts.h>

#include <array>

#include "host/TagEditorLib.h"

namespace sorv {

namespace {

const char16_t* Utf16(const QString& path) {
    return reinterpret_cast<const char16_t*>(path.utf16());
}

// The index of a name is the picture type number it stands for.
constexpr std::array<const char*, 21> kTypeNames = {
    "other",       "icon",        "other-icon", "front", "back",         "leaflet",   "media",
    "lead-artist", "artist",      "conductor",  "band",  "composer",     "lyricist",  "location",
    "recording",   "performance", "video",      "fish",  "illustration", "band-logo", "publisher-logo",
};

QString FixedText(const char* text, size_t size) {
    // Stops at the first NUL or at the field's end, whichever comes first.
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return QString::fromUtf8(text, static_cast<qsizetype>(n));
}

}  // namespace

QString PictureTypeName(int type) {
    // Example: 3 gives "front", while 25 or -1 give "25" or "-1".
    return type >= 0 && static_cast<size_t>(type) < kTypeNames.size() ? QString::fromLatin1(kTypeNames[type])
                                                                      : QString::number(type);
}

int PictureTypeOfName(const QString& name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (name.compare(QLatin1String(kTypeNames[i]), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    bool ok = false;
    const int number = name.toInt(&ok);
    // Example: "FRONT" gives 3, "30" gives 30, and "300" or "x" give -1.
    return ok && number >= 0 && number <= 255 ? number : -1;
}

int ListPictures(const TTagEditor& plugin, const QString& path, std::vector<TPictureEntry>& out) {
    out.clear();
    if (!plugin.HandlesPictures()) return TagResultNoPictures;
    try {
        // Asked with room for what the first answer counted; a file that gains pictures
        // in between is listed with as many as there was room for.
        const int32_t count = plugin.GetPictureList(Utf16(path), nullptr, 0);
        // A negative count is the plug-in's error, passed on; 0 returns with out empty.
        if (count <= 0) return count;
        std::vector<TPictureInfo> infos(static_cast<size_t>(count));
        const int32_t again = plugin.GetPictureList(Utf16(path), infos.data(), count);
        if (again < 0) return again;
        // Example: room for 3 and an answer of 5 keeps 3 entries.
        infos.resize(static_cast<size_t>(std::min(again, count)));
        for (const TPictureInfo& info : infos) {
            TPictureEntry e;
            e.Type = info.Type;
            e.MimeType = FixedText(info.MimeType, sizeof info.MimeType);
            e.Description = FixedText(info.Description, sizeof info.Description);
            e.Bytes = info.ByteSize;
            e.Width = info.Width;
            e.Height = info.Height;
            out.push_back(e);
        }
        return TagResultOk;
    } catch (...) {
        return TagResultFailed;
    }
}

int ReadPicture(const TTagEditor& plugin, const QString& path, int index, QByteArray& out) {
    out.clear();
    if (!plugin.HandlesPictures()) return TagResultNoPictures;
    try {
        int64_t size = 0;
        int32_t result = plugin.GetPictureData(Utf16(path), index, nullptr, 0, &size);
        // The size probe may answer either way; any other code is an error passed on.
        if (result != TagResultBufferTooSmall && result != TagResultOk) return result;
        // Sizes above 1 GiB are refused before any buffer is allocated.
        if (size < 0 || size > (int64_t{1} << 30)) return TagResultFailed;
        QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
        result = plugin.GetPictureData(Utf16(path), index, data.data(), size, &size);
        if (result != TagResultOk) return result;
        // The second call reports the bytes actually written, which may be fewer than the buffer.
        data.truncate(static_cast<qsizetype>(size));
        out = data;
        return TagResultOk;
    } catch (...) {
        return TagResultFailed;
    }
}

int StagePictureEdits(const TTagEditor& plugin, const QString& path, const std::vector<TPictureEdit>& edits) {
    if (!plugin.HandlesPictures()) return TagResultNoPictures;
    std::vector<TPictureChange> changes;
    std::vector<QByteArray> descriptions;  // alive until the call returns
    // Reserving keeps push_back from reallocating, so the constData pointers taken from earlier
    // descriptions stay valid.
    descriptions.reserve(edits.size());
    for (const TPictureEdit& e : edits) {
        descriptions.push_back(e.Description.toUtf8());
        TPictureChange c{};
        c.Size = sizeof c;
        c.Action = e.What;
        c.Type = e.Type;
        c.Index = e.Index;
        // Data and MimeType point into edits, which the caller keeps alive for the call.
        c.Data = e.Data.constData();
        c.DataSize = e.Data.size();
        c.MimeType = e.MimeType.constData();
        c.Description = descriptions.back().constData();
        changes.push_back(c);
    }
    try {
        return plugin.StagePictures(Utf16(path), changes.data(), static_cast<int32_t>(changes.size()));
    } catch (...) {
        return TagResultFailed;
    }
}

QByteArray PictureMimeType(const QByteArray& data) {
    // Only the JPEG and PNG signatures are recognised; any other data gives an empty type.
    if (data.startsWith("\xFF\xD8\xFF")) return QByteArrayLiteral("image/jpeg");
    if (data.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8))) return QByteArrayLiteral("image/png");
    return {};
}

}  // namespace sorv
