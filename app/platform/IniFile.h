#pragma once
// An INI file with the lookup rules of Windows private-profile files: sections in square
// brackets, "key=value" lines, section and key names compared without regard to case,
// the first matching section and the first matching key winning, blanks around names and
// values ignored, one pair of enclosing quotes around a value dropped.
//
// The file is read once when the object is created (and on Reload); writes change the
// text in memory and UpdateFile writes it back atomically (temporary file, sync, rename),
// keeping comments, unknown sections and keys as they were. Text is written in code page
// 932 when every character fits, otherwise in UTF-8; a file with a UTF-16 byte order
// mark is read as UTF-16, one that is valid UTF-8 as UTF-8, any other as code page 932.
//
// Only a regular file is read or written: anything else in its place (a folder, a FIFO,
// a device) is left alone and the object reads as empty. A file that is not text (control
// characters other than line ends and tabs) is renamed to NAME.broken with one line on
// stderr, and the object starts empty.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace sorv {

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& FileName() const { return fileName_; }
    // Reads the file again, dropping unsaved changes. A missing file reads as empty.
    // Returns false when the file exists but cannot be read; the object then refuses to
    // write it back, so a file it could not see is never overwritten.
    bool Reload();

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal integer, optionally signed, or hexadecimal with "0x" or "$"; any other text
    // (empty, "12ab", out of range) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // True when the stored integer is not 0; not a number gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Returns false when the name cannot be stored (empty, or holding a line break, a
    // "]" in a section name, a "=" in a key). Line breaks in a value become blanks; a value
    // with blanks or quotes at its ends is written in quotes so that it reads back as is.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    // Keys of the (first) section, in file order, each once.
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Removes every section of that name with its keys.
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    bool Modified() const { return modified_; }
    // Writes the text back when it changed. On failure the changes stay in memory, the file
    // stays as it was, and LastError() says why.
    bool UpdateFile();
    const QString& LastError() const { return lastError_; }

    // The whole text as it would be written.
    QString Text() const;

    // Text of the file's bytes: UTF-16 after a byte order mark (FF FE or FE FF), UTF-8
    // when they are valid UTF-8 (a BOM is dropped), else code page 932.
    static QString DecodeBytes(const QByteArray& bytes);
    // Code page 932 bytes of the text; a character it cannot hold becomes "?", and `fits`
    // (when given) says whether none had to.
    static QByteArray EncodeCp932(const QString& text, bool* fits = nullptr);
    // The bytes UpdateFile writes: code page 932 when that reads back as the same text,
    // otherwise UTF-8.
    static QByteArray EncodeText(const QString& text);
    // The integer rule of ReadInteger.
    static int ParseInteger(const QString& text, int defaultValue);

private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QString text;   // the line as read (or as rebuilt after a write)
        QString name;   // section name or key
        QString value;  // key's value, quotes dropped
    };

    void Parse(const QString& text);
    // Index of the header line of the first matching section, or -1.
    int FindSection(const QString& section) const;
    // Index one past the section's last line.
    int SectionEnd(int header) const;
    int FindKey(int header, const QString& key) const;

    QString fileName_;
    std::vector<Line> lines_;
    bool modified_ = false;
    bool readable_ = true;
    bool warnedNotRegular_ = false;
    QString lastError_;
};

}  // namespace sorv
