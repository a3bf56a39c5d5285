#pragma once
// The pictures of a file through its plug-in's picture exports: the list, one picture's
// bytes, and the changes the plug-in writes with the next save of the file.
#include <QByteArray>
#include <QString>
#include <vector>

namespace sorv {

class TTagEditor;

struct TPictureEntry {
    int Type = 3;  // ID3/FLAC picture type; 3 is the front cover
    QString MimeType;
    QString Description;
    qint64 Bytes = 0;
    int Width = 0;  // pixels; 0 when the plug-in does not know
    int Height = 0;
};

// A change staged on a track until its next save.
struct TPictureEdit {
    enum Action { Set = 1, Remove = 2, RemoveAll = 3 };
    Action What = Set;
    int Type = 3;     // Set
    int Index = 0;    // Remove: in the list as the file holds it
    QByteArray Data;  // Set
    QByteArray MimeType;
    QString Description;
};

// The names of the picture types for people and the command line: "front", "back",
// "other", ... (the number for a type without a name); TypeOfName takes either, -1 when
// it is neither.
QString PictureTypeName(int type);
int PictureTypeOfName(const QString& name);

// Each returns the plug-in's result code: TagResultOk (0), TagResultNoPictures when the
// plug-in or the file's format has none, or another negative code.
int ListPictures(const TTagEditor& plugin, const QString& path, std::vector<TPictureEntry>& out);
int ReadPicture(const TTagEditor& plugin, const QString& path, int index, QByteArray& out);
// Stages `edits` for the next write of the file (an empty list drops staged changes).
int StagePictureEdits(const TTagEditor& plugin, const QString& path, const std::vector<TPictureEdit>& edits);

// "image/jpeg" or "image/png" when `data` begins as a JPEG or PNG picture does; empty
// otherwise (such data is refused for embedding).
QByteArray PictureMimeType(const QByteArray& data);

}  // namespace sorv
