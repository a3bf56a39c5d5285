// Pictures through the plug-in's picture exports, on files made by ffmpeg in every format
// that holds them: staged, written by the next save with the values, listed, read back
// byte for byte by the plug-in and by mutagen, removed; the audio untouched, a save that
// changes nothing writes nothing, and pictures over the bound are refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

// The three picture entry points, resolved by name from the loaded plug-in. Each is null if the
// plug-in lacks that symbol, which the first test asserts against.
struct PictureExports {
    TGetPictureListProc list = nullptr;
    TGetPictureDataProc data = nullptr;
    TStagePicturesProc stage = nullptr;
};

PictureExports Exports() {
    Plugin& p = LoadedPlugin();
    return {reinterpret_cast<TGetPictureListProc>(dlsym(p.handle, "GetPictureList")),
            reinterpret_cast<TGetPictureDataProc>(dlsym(p.handle, "GetPictureData")),
            reinterpret_cast<TStagePicturesProc>(dlsym(p.handle, "StagePictures"))};
}

// Two-call protocol: a null buffer with capacity 0 returns the count, negative on failure. A
// buffer of that size is then filled, and the second call must return the same count. A negative
// count yields an empty list after the failed expectation.
std::vector<TPictureInfo> List(const fs::path& file) {
    const std::u16string name = Utf16(file.string());
    const int32_t n = Exports().list(name.c_str(), nullptr, 0);
    EXPECT_GE(n, 0) << file;
    std::vector<TPictureInfo> infos(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) {
        EXPECT_EQ(Exports().list(name.c_str(), infos.data(), n), n);
    }
    return infos;
}

// A size query first: with no buffer the call must answer BufferTooSmall and store the byte size.
// A buffer of exactly that size is then filled.
std::string Data(const fs::path& file, int32_t index) {
    const std::u16string name = Utf16(file.string());
    int64_t size = -1;
    EXPECT_EQ(Exports().data(name.c_str(), index, nullptr, 0, &size), TagResultBufferTooSmall);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(Exports().data(name.c_str(), index, bytes.data(), size, &size), TagResultOk);
    return bytes;
}

TPictureChange Set(int32_t type, const std::string& bytes, const char* mime, const char* description = "") {
    // The record's own size leads, so the plug-in can tell how long a record the caller passed.
    // The data pointer and length are taken straight from `bytes`, not copied.
    return {sizeof(TPictureChange), PictureSet, type, 0, bytes.data(), int64_t(bytes.size()), mime, description};
}

// Pictures are only staged; the following save with no field records is what writes them. A failed
// stage is returned without saving.
int32_t StageAndSave(const fs::path& file, const std::vector<TPictureChange>& changes) {
    const std::u16string name = Utf16(file.string());
    const int32_t staged = Exports().stage(name.c_str(), changes.data(), int32_t(changes.size()));
    if (staged != TagResultOk) return staged;
    return SetRecords(file, {});
}

// mutagen's list of the file's pictures: "type mime bytes-md5 description" a line.
std::string MutagenPictures(const fs::path& file) {
    // Each branch reads one tag family. FLAC picture blocks come first, then ID3 APIC frames and
    // Vorbis comment picture blocks in base64. WM/Picture values are unpacked by hand: type byte,
    // 4-byte little-endian length, two zero-terminated UTF-16LE strings, then the data. Only when
    // nothing was found are APEv2 "cover art" items read, as description, zero byte, data. With no
    // pictures the script prints a lone newline.
    const std::string script = R"PY(
import sys, base64, hashlib, struct, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = []
def add(t, mime, data, desc): out.append("%d %s %s %s" % (t, mime, hashlib.md5(data).hexdigest(), desc))
tags = f.tags
if hasattr(f, "pictures"):
    for p in f.pictures: add(p.type, p.mime, p.data, p.desc)
elif tags is not None and hasattr(tags, "getall") and not hasattr(tags, "as_dict"):
    for p in tags.getall("APIC"): add(p.type, p.mime, p.data, p.desc)
elif tags is not None and "metadata_block_picture" in tags:
    for b in tags["metadata_block_picture"]:
        p = Picture(base64.b64decode(b)); add(p.type, p.mime, p.data, p.desc)
elif tags is not None and "WM/Picture" in tags:
    for a in tags["WM/Picture"]:
        v = a.value; t = v[0]; n = struct.unpack("<I", v[1:5])[0]; i = 5
        def wstr(i):
            j = i
            while v[j:j+2] != b"\0\0": j += 2
            return v[i:j].decode("utf-16-le"), j + 2
        mime, i = wstr(i); desc, i = wstr(i)
        add(t, mime, v[i:i+n], desc)
if not out:
    try:
        import mutagen.apev2
        ape = mutagen.apev2.APEv2(sys.argv[1])
    except Exception:
        ape = {}
    for k in ape.keys():
        if k.lower().startswith("cover art"):
            v = ape[k].value; nul = v.index(b"\0")
            add(3 if "front" in k.lower() else 4, "-", v[nul+1:], v[:nul].decode())
print("\n".join(out))
)PY";
    // The script is written into a fresh temporary folder on every call and run with the file as
    // its argument.
    const TempDir dir;
    const fs::path py = dir / "pictures.py";
    WriteFileBytes(py, script);
    return Shell("/usr/bin/python3 " + Quote(py) + " " + Quote(file));
}

std::string Md5(const std::string& bytes) {
    TempDir dir;
    WriteFileBytes(dir / "b", bytes);
    const std::string line = Shell("md5sum " + Quote(dir / "b"));
    // md5sum prints the 32-character hex digest first, then the file name, so only the digest is
    // kept.
    return line.substr(0, 32);
}

TEST(TagFormatsPictures, EmbedListExtractReplaceAndRemoveInEveryFormat) {
    if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
    ASSERT_TRUE(Exports().list && Exports().data && Exports().stage);
    TempDir dir;
    // Tiny single-frame images; their sizes, 16x8 and 20x10, are checked against what the plug-in
    // lists.
    Shell("ffmpeg -v error -y -f lavfi -i color=red:s=16x8 -frames:v 1 " + Quote(dir / "front.jpg"));
    Shell("ffmpeg -v error -y -f lavfi -i color=blue:s=20x10 -frames:v 1 " + Quote(dir / "back.png"));
    const std::string jpeg = ReadFileBytes(dir / "front.jpg");
    const std::string png = ReadFileBytes(dir / "back.png");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    // Each format with the extra ffmpeg arguments it is made with.
    const struct {
        const char* name;
        const char* ffmpeg;
    } formats[] = {
        {"a.mp3", ""},
        {"a.flac", ""},
        {"a.ogg", ""},
        {"a.opus", "-ar 48000"},
        {"a.wav", ""},
        {"a.aiff", "-write_id3v2 1"},
        {"a.wv", ""},
        {"a.tta", ""},
        {"a.wma", "-c:a wmav2"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const fs::path file = dir / f.name;
        // The title is set so each picture save can be checked for keeping the text tags.
        Shell(std::string("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ac 1 -metadata title=T ") + f.ffmpeg + " " +
              Quote(file));
        ASSERT_TRUE(fs::exists(file));
        // The audio digest taken before any save; every later save must leave it equal.
        const std::string audio = AudioMd5(file);
        EXPECT_TRUE(List(file).empty());

        // The back cover is staged first and both descriptions are non-ASCII. The front cover is
        // then found by type rather than by position in the list.
        ASSERT_EQ(StageAndSave(file, {Set(PictureBackCover, png, "image/png", "裏"),
                                      Set(PictureFrontCover, jpeg, "image/jpeg", "Café")}),
                  TagResultOk);
        std::vector<TPictureInfo> infos = List(file);
        ASSERT_EQ(infos.size(), 2u);
        const auto front =
            std::find_if(infos.begin(), infos.end(), [](auto& i) { return i.Type == PictureFrontCover; });
        ASSERT_NE(front, infos.end());
        EXPECT_EQ(front->ByteSize, int64_t(jpeg.size()));
        EXPECT_EQ(front->Width, 16);
        EXPECT_EQ(front->Height, 8);
        EXPECT_STREQ(front->MimeType, "image/jpeg");
        EXPECT_STREQ(front->Description, "Café");
        // The index passed to GetPictureData is the picture's position in the list just read.
        EXPECT_EQ(Data(file, int32_t(front - infos.begin())), jpeg);
        EXPECT_EQ(ReadTags(file).Text("title"), "T");
        EXPECT_EQ(AudioMd5(file), audio);
        const std::string seen = MutagenPictures(file);
        // mutagen must find both pictures' bytes, matched by digest.
        EXPECT_NE(seen.find(Md5(jpeg)), std::string::npos) << seen;
        EXPECT_NE(seen.find(Md5(png)), std::string::npos) << seen;

        // The same picture once more: nothing to write, not a byte changes.
        const std::string before = ReadFileBytes(file);
        // Staging a picture equal to the stored one must leave the next save with nothing to
        // write.
        ASSERT_EQ(StageAndSave(file, {Set(PictureFrontCover, jpeg, "image/jpeg", "Café")}), TagResultOk);
        EXPECT_EQ(ReadFileBytes(file), before);

        // Replacing the front cover keeps one front cover; removing all leaves none.
        ASSERT_EQ(StageAndSave(file, {Set(PictureFrontCover, png, "image/png")}), TagResultOk);
        infos = List(file);
        EXPECT_EQ(infos.size(), 2u);
        EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [](auto& i) { return i.Type == PictureFrontCover; }), 1);
        // RemoveAll carries no type, data or strings.
        TPictureChange all{sizeof(TPictureChange), PictureRemoveAll, 0, 0, nullptr, 0, nullptr, nullptr};
        ASSERT_EQ(StageAndSave(file, {all}), TagResultOk);
        EXPECT_TRUE(List(file).empty());
        // A lone newline is the script's output for a file with no pictures at all.
        EXPECT_EQ(MutagenPictures(file), "\n");
        EXPECT_EQ(AudioMd5(file), audio);
        EXPECT_EQ(ReadTags(file).Text("title"), "T");
    }
}

TEST(TagFormatsPictures, RefusesWhatItCannotTake) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const fs::path file = dir / "a.mp3";
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ac 1 " + Quote(file));
    const std::u16string name = Utf16(file.string());
    const std::string before = ReadFileBytes(file);

    // Over the bound: refused, nothing staged, the next save writes nothing.
    const std::string huge(static_cast<std::size_t>(PictureMinBound) + 1, '\xFF');
    TPictureChange big = Set(PictureFrontCover, huge, "image/jpeg");
    EXPECT_EQ(Exports().stage(name.c_str(), &big, 1), TagResultPictureTooLarge);
    // Malformed changes: an unknown action, no bytes, a record shorter than the SDK's.
    TPictureChange bad = Set(PictureFrontCover, "x", "image/jpeg");
    bad.Action = 99;
    EXPECT_EQ(Exports().stage(name.c_str(), &bad, 1), TagResultFailed);
    bad = Set(PictureFrontCover, "", "image/jpeg");
    EXPECT_EQ(Exports().stage(name.c_str(), &bad, 1), TagResultFailed);
    bad = Set(PictureFrontCover, "x", "image/jpeg");
    // A record size of 8 is shorter than the struct the SDK defines.
    bad.Size = 8;
    EXPECT_EQ(Exports().stage(name.c_str(), &bad, 1), TagResultFailed);
    // The save after all the refused stages must leave the file byte for byte as it was.
    EXPECT_EQ(SetRecords(file, {}), TagResultOk);
    EXPECT_EQ(ReadFileBytes(file), before);

    int64_t size = 0;
    // The file has no pictures, so even index 0 does not exist.
    EXPECT_EQ(Exports().data(name.c_str(), 0, nullptr, 0, &size), TagResultNoSuchPicture);
    const std::u16string missing = Utf16((dir / "missing.mp3").string());
    // Neither path is ever created here, so the two answers differ only by the file name's
    // extension.
    EXPECT_EQ(Exports().list(missing.c_str(), nullptr, 0), TagResultFailed);
    const std::u16string text = Utf16((dir / "a.txt").string());
    EXPECT_EQ(Exports().list(text.c_str(), nullptr, 0), TagResultNoPictures);
}

// sorvane-cli picture over the real plug-in: embed into several files, list, extract byte
// for byte, remove by type and all, and what it refuses, with its exit codes.
TEST(TagFormatsPictures, CommandLine) {
    if (!HaveFfmpeg() || !fs::exists(CliPath())) GTEST_SKIP() << "needs ffmpeg and sorvane-cli";
    TempDir dir;
    Shell("ffmpeg -v error -y -f lavfi -i color=red:s=16x8 -frames:v 1 " + Quote(dir / "front.jpg"));
    Shell("ffmpeg -v error -y -f lavfi -i color=blue:s=20x10 -frames:v 1 " + Quote(dir / "back.png"));
    for (const char* name : {"a.mp3", "b.flac"})
        Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ac 1 -metadata artist=Ångström -metadata album=東京 " +
              Quote(dir / name));
    WriteFileBytes(dir / "notes.txt", "not a picture");
    // Leak reports are switched off for the command, and `run` folds stderr into the captured
    // output.
    const std::string cli = "ASAN_OPTIONS=detect_leaks=0 " + Quote(CliPath()) + " picture ";
    const auto run = [&](const std::string& args, int* status) { return Shell(cli + args + " 2>&1", status); };
    const std::string a = Quote(dir / "a.mp3"), b = Quote(dir / "b.flac");
    int status = -1;

    run("set " + Quote(dir / "front.jpg") + " " + a + " " + b, &status);
    EXPECT_EQ(status, 0);
    run("set --type back --description 裏 " + Quote(dir / "back.png") + " " + a, &status);
    EXPECT_EQ(status, 0);
    std::string listed = run("list " + a + " " + b, &status);
    EXPECT_EQ(status, 0);
    // Each listed picture is a tab-separated line: file name, index, type, MIME type, width x
    // height, and later the description.
    EXPECT_NE(listed.find("a.mp3\t0\tfront\timage/jpeg\t16x8\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("a.mp3\t1\tback\timage/png\t20x10\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\t裏\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("b.flac\t0\tfront\t"), std::string::npos) << listed;

    // The front cover comes out under the artwork name, byte for byte; an existing file
    // is kept unless --force.
    EXPECT_EQ(run("get " + a, &status), (dir / "Ångström-東京.jpg").string() + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "Ångström-東京.jpg"), ReadFileBytes(dir / "front.jpg"));
    run("get " + a, &status);
    // The status is a raw wait status, so exit code 1 reads as 1 << 8. A second get fails because
    // the output file already exists.
    EXPECT_EQ(status, 1 << 8);
    run("get --index 1 --out " + Quote(dir / "back-out.png") + " " + a, &status);
    EXPECT_EQ(ReadFileBytes(dir / "back-out.png"), ReadFileBytes(dir / "back.png"));

    const std::string before = ReadFileBytes(dir / "a.mp3");
    // A file that is neither JPEG nor PNG is refused with exit code 1, and the audio file stays
    // byte-identical.
    EXPECT_NE(run("set " + Quote(dir / "notes.txt") + " " + a, &status).find("not a JPEG or PNG"), std::string::npos);
    EXPECT_EQ(status, 1 << 8);
    EXPECT_EQ(ReadFileBytes(dir / "a.mp3"), before);
    for (const char* bad :
         {"", "frob", "set", "list", "set --type nonsense x a.mp3", "remove --index 0 --type front x"}) {
        run(bad, &status);
        EXPECT_EQ(status, 2 << 8) << bad;
    }

    run("remove --type back " + a, &status);
    EXPECT_EQ(status, 0);
    listed = run("list " + a, &status);
    EXPECT_EQ(listed.find("back"), std::string::npos) << listed;
    // Remove without --type drops every picture from both files, after which list prints nothing
    // at all.
    run("remove " + a + " " + b, &status);
    EXPECT_EQ(run("list " + a + " " + b, &status), "");
}

// The MP4 plug-in keeps pictures in the covr item, which knows no types: the first is the
// front cover. Through sorvane-cli, read back by mutagen; the audio stays as it was.
TEST(TagFormatsPictures, Mp4CoverItem) {
    if (!HaveFfmpeg() || !HaveMutagen() || !fs::exists(CliPath())) GTEST_SKIP() << "needs ffmpeg, mutagen, sorvane-cli";
    TempDir dir;
    Shell("ffmpeg -v error -y -f lavfi -i color=red:s=16x8 -frames:v 1 " + Quote(dir / "front.jpg"));
    Shell("ffmpeg -v error -y -f lavfi -i color=blue:s=20x10 -frames:v 1 " + Quote(dir / "back.png"));
    const fs::path m4a = dir / "a.m4a";
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ac 1 -c:a aac -metadata title=T " + Quote(m4a));
    const std::string audio = AudioMd5(m4a);
    const std::string cli = "ASAN_OPTIONS=detect_leaks=0 " + Quote(CliPath()) + " picture ";
    int status = -1;
    Shell(cli + "set " + Quote(dir / "front.jpg") + " " + Quote(m4a), &status);
    EXPECT_EQ(status, 0);
    Shell(cli + "set --type back " + Quote(dir / "back.png") + " " + Quote(m4a), &status);
    EXPECT_EQ(status, 0);
    const std::string listed = Shell(cli + "list " + Quote(m4a));
    EXPECT_NE(listed.find("\t0\tfront\timage/jpeg\t16x8\t"), std::string::npos) << listed;
    // The covr item stores no types, so the second picture, set as back, lists as "other".
    EXPECT_NE(listed.find("\t1\tother\timage/png\t20x10\t"), std::string::npos) << listed;
    const std::string covr = Shell(
        "/usr/bin/python3 -c \"import sys, hashlib, mutagen.mp4 as m; "
        "print(' '.join('%d:%s' % (c.imageformat, hashlib.md5(c).hexdigest()) for c in "
        "m.MP4(sys.argv[1])['covr']))\" " +
        Quote(m4a));
    // In mutagen's MP4 cover objects, image format 13 is JPEG and 14 is PNG, kept in the order
    // they were set.
    EXPECT_EQ(covr,
              "13:" + Md5(ReadFileBytes(dir / "front.jpg")) + " 14:" + Md5(ReadFileBytes(dir / "back.png")) + "\n");
    EXPECT_NE(Shell(Quote(CliPath()) + " tags " + Quote(m4a) + " 2>/dev/null").find("title\tT"), std::string::npos);
    EXPECT_EQ(AudioMd5(m4a), audio);
    Shell(cli + "remove " + Quote(m4a), &status);
    EXPECT_EQ(status, 0);
    // Removing every picture must not change the audio either.
    EXPECT_EQ(Shell(cli + "list " + Quote(m4a)), "");
    EXPECT_EQ(AudioMd5(m4a), audio);
}

}  // namespace
}  // namespace sorv::test::tagformats
