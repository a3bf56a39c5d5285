/*
 * Keeps an INI settings file in memory as its list of lines, each holding its original text and,
 * for section headers and key lines, the parsed name and value. Reload reads and decodes the file
 * (UTF-16 by byte-order mark, UTF-8, or code page 932 as a fallback), and Parse splits it into
 * lines. Reads search those lines ignoring case; writes edit or insert lines and set modified_.
 * UpdateFile writes every line back, untouched ones verbatim, in code page 932 when that
 * round-trips and UTF-8 otherwise, and refuses when the file could not be read.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace sorv {

namespace {

// iconv over a whole buffer. A sequence the source encoding does not allow (or that the
// target cannot hold) is replaced by `replacement` and skipped: one byte of code page 932
// input, one whole character of UTF-8 input. `replaced` (when given) counts them.
QByteArray Convert(const char* to, const char* from, const QByteArray& input, const QByteArray& replacement,
                   bool inputIsUtf8, int* replaced = nullptr) {
    QByteArray out;
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot open this conversion, the result is an empty array.
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    std::string in(input.constData(), static_cast<size_t>(input.size()));
    char* src = in.data();
    size_t srcLeft = in.size();
    std::string buf(4096, '\0');
    // Output goes in 4096-byte chunks. E2BIG only means the chunk is full, so its bytes are kept
    // and the loop goes on; a return other than -1 means all input was converted.
    while (srcLeft > 0) {
        char* dst = buf.data();
        size_t dstLeft = buf.size();
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf.data(), static_cast<qsizetype>(buf.size() - dstLeft));
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut at the end): replace and step over the bad sequence.
        out.append(replacement);
        if (replaced) ++*replaced;
        size_t skip = 1;
        if (inputIsUtf8) {
            while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
        }
        src += skip;
        srcLeft -= skip;
        // Resets the conversion state, so the step over the bad bytes starts clean.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Text as a settings file holds it has no control characters but line ends, tabs,
// vertical tabs, form feeds and the old end-of-file mark 0x1A.
bool LooksLikeText(const QString& text) {
    // One NUL or any other control character below 0x20 outside that list makes the whole text
    // fail.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\v' && u != u'\f' && u != u'\r' && u != 0x1A)
            return false;
    }
    return true;
}

enum class ReadResult { Missing, Read, NotRegular, Failed };

// The whole file, opened without blocking (a FIFO would wait for a writer) and read only
// when it is a regular file.
ReadResult ReadRegularFile(const QString& fileName, QByteArray& bytes, QString& error) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // Only ENOENT with no entry at all is Missing; a name lstat still finds, such as a link to
        // nowhere, counts as a read failure, so the file is neither treated as absent nor
        // overwritten.
        if (err == ENOENT && lstat(path.constData(), &st) != 0) return ReadResult::Missing;
        error = QString::fromLocal8Bit(std::strerror(err));
        return ReadResult::Failed;
    }
    struct stat st {};
    // O_NONBLOCK matters only for the open, because reads of a regular file are not affected by
    // it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadResult::NotRegular;
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read is retried; any other error fails the whole read.
            if (errno == EINTR) continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            close(fd);
            return ReadResult::Failed;
        }
        bytes.append(buf, n);
    }
    close(fd);
    return ReadResult::Read;
}

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// Only a matching pair is dropped: "a" and 'a' both give a, while "a' or a single quote character
// stay unchanged.
QString Unquote(const QString& value) {
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

bool ValidSectionName(const QString& s) {
    return !s.isEmpty() && !HasLineBreak(s) && !s.contains(u']');
}

// A key that Parse would not read back as the same key is refused: one holding '=' would split in
// a different place, and one starting with '[', ';' or '#' would read as a section or a comment.
bool ValidKeyName(const QString& k) {
    return !k.isEmpty() && !HasLineBreak(k) && !k.contains(u'=') && k.front() != u'[' && k.front() != u';' &&
           k.front() != u'#';
}

// The value as it goes into the file (already on one line): quoted when reading would otherwise
// change it (blanks at its ends are trimmed on read, a pair of end quotes is dropped).
QString StoredValue(const QString& value) {
    // ' a' is stored as " a", and 'x' with its quotes as "'x'"; Parse turns both back into the
    // value given.
    if (value != value.trimmed() || Unquote(value) != value) return u'"' + value + u'"';
    return value;
}

QString CleanValue(QString value) {
    // CRLF is replaced first, so it becomes one space rather than two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

}  // namespace

// The file is read at once; a failure shows only in lastError_ and in the flags Reload sets.
IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {
    Reload();
}

// Each call starts from an empty, unmodified, readable state, so an earlier failure does not
// linger. A missing file is no error: the object starts empty and UpdateFile later creates the
// file.
bool IniFile::Reload() {
    lines_.clear();
    modified_ = false;
    readable_ = true;
    lastError_.clear();
    QByteArray bytes;
    QString error;
    switch (ReadRegularFile(fileName_, bytes, error)) {
    case ReadResult::Missing:
        return true;
    case ReadResult::Failed:
        readable_ = false;
        lastError_ = QStringLiteral("INI: cannot read %1: %2").arg(fileName_, error);
        return false;
    case ReadResult::NotRegular:
        readable_ = false;
        lastError_ = QStringLiteral("INI: %1 is not a regular file; it is ignored and never written").arg(fileName_);
        // The warning is printed once per object, however often Reload meets the same file.
        if (!warnedNotRegular_) std::fprintf(stderr, "%s\n", qPrintable(lastError_));
        warnedNotRegular_ = true;
        return false;
    case ReadResult::Read:
        break;
    }
    const QString text = DecodeBytes(bytes);
    if (!LooksLikeText(text)) {
        // Not a settings file at all: keep it under another name, so that writing the
        // defaults later loses nothing, and start empty.
        const QString aside = fileName_ + QStringLiteral(".broken");
        // After a successful rename readable_ stays true with no lines, so a later UpdateFile
        // writes a new file; if the rename fails, the file stays where it is and is never
        // overwritten.
        if (std::rename(QFile::encodeName(fileName_).constData(), QFile::encodeName(aside).constData()) != 0) {
            readable_ = false;
            lastError_ = QStringLiteral("INI: %1 is not text and cannot be moved aside: %2")
                             .arg(fileName_, QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            lastError_ = QStringLiteral("INI: %1 is not text; moved aside to %2").arg(fileName_, aside);
        }
        std::fprintf(stderr, "%s\n", qPrintable(lastError_));
        return readable_;
    }
    Parse(text);
    return true;
}

void IniFile::Parse(const QString& text) {
    // Every line is kept with its original text, so lines that are never written come back
    // unchanged. A file ending in a newline gives no empty last line, and a CR before each LF is
    // dropped.
    QStringList raw = text.split(u'\n');
    if (!raw.isEmpty() && raw.back().isEmpty()) raw.removeLast();
    lines_.reserve(static_cast<size_t>(raw.size()));
    for (QString& s : raw) {
        if (s.endsWith(u'\r')) s.chop(1);
        Line line;
        line.text = s;
        const QString t = s.trimmed();
        // A section line's trimmed text starts with '[' and has a ']' later, and anything after
        // the first ']' is ignored, so '[Main] ; note' names Main. A key line needs '=' after at
        // least one character: 'k = "v "' gives key k and value 'v ', while '=v' stays plain text.
        if (t.startsWith(u'[') && t.indexOf(u']') > 0) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.indexOf(u']') - 1).trimmed();
        } else if (!t.startsWith(u';') && !t.startsWith(u'#')) {
            const qsizetype eq = t.indexOf(u'=');
            if (eq > 0) {
                line.name = t.left(eq).trimmed();
                if (!line.name.isEmpty()) {
                    line.kind = Line::Key;
                    line.value = Unquote(t.mid(eq + 1).trimmed());
                }
            }
        }
        lines_.push_back(std::move(line));
    }
}

// Returns the first header of that name, ignoring case and surrounding blanks, so reads never find
// keys under a later header of the same name.
int IniFile::FindSection(const QString& section) const {
    const QString name = section.trimmed();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && SameName(lines_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// The index of the next header after header, or the line count when the section runs to the end.
int IniFile::SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return static_cast<int>(i);
}

// Searches only between the header and the next section; a negative header (no such section) gives
// -1, which is what lets callers pass FindSection's result straight in.
int IniFile::FindKey(int header, const QString& key) const {
    if (header < 0) return -1;
    const QString name = key.trimmed();
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[static_cast<size_t>(i)].kind == Line::Key && SameName(lines_[static_cast<size_t>(i)].name, name))
            return i;
    return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const int k = FindKey(FindSection(section), key);
    return k < 0 ? defaultValue : lines_[static_cast<size_t>(k)].value;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const int k = FindKey(FindSection(section), key);
    return k < 0 ? defaultValue : ParseInteger(lines_[static_cast<size_t>(k)].value, defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Accepts an optional sign, then a decimal number or a hexadecimal one after '$' or '0x'; any
// other character, no digits, or more than 32 bits gives defaultValue. '$FF' is 255, '-$10' is
// -16, '0xFFFFFFFF' is -1, '-2147483648' is INT_MIN, and '2147483648' or '12a' give the default.
int IniFile::ParseInteger(const QString& text, int defaultValue) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    int base = 10;
    if (i < t.size() && t[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return defaultValue;
    unsigned long long magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0) return defaultValue;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // The check comes after each digit, so magnitude never goes past 32 bits plus one digit
        // and cannot overflow.
        if (magnitude > 0xFFFFFFFFull) return defaultValue;
    }
    long long value;
    if (base == 16) {
        // Hexadecimal covers the full 32 bits, as the integer reader of the INI class does.
        value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    } else {
        value = static_cast<long long>(magnitude);
        // The negative side may reach INT_MAX + 1, which becomes INT_MIN once negated.
        if (negative ? value > 1LL + INT_MAX : value > INT_MAX) return defaultValue;
    }
    if (negative) value = -value;
    // This catches a negated hexadecimal INT_MIN: '-0x80000000' becomes 2147483648 here and gives
    // the default.
    if (value < INT_MIN || value > INT_MAX) return defaultValue;
    return static_cast<int>(value);
}

// Names are trimmed and checked, and line breaks in the value become spaces, so each value stays
// on one line. An existing key's line is rebuilt as name=value, keeping the name as already
// stored, and any other text on that line is lost; an unchanged value leaves both the line and
// modified_ alone.
bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString sec = section.trimmed();
    const QString name = key.trimmed();
    if (!ValidSectionName(sec) || !ValidKeyName(name)) return false;
    const QString clean = CleanValue(value);
    const int header = FindSection(sec);
    const int k = FindKey(header, name);
    if (k >= 0) {
        Line& line = lines_[static_cast<size_t>(k)];
        if (line.value == clean && !line.text.isEmpty()) return true;
        line.value = clean;
        line.text = line.name + u'=' + StoredValue(clean);
        modified_ = true;
        return true;
    }
    Line line;
    line.kind = Line::Key;
    line.name = name;
    line.value = clean;
    line.text = name + u'=' + StoredValue(clean);
    // With a header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, SectionEnd is 4,
    // the blank pulls pos back to 3, and the key goes in at 3, so the blank before the next
    // section stays.
    if (header >= 0) {
        // After the section's last non-blank line, so blank lines before the next section stay.
        int pos = SectionEnd(header);
        while (pos - 1 > header && lines_[static_cast<size_t>(pos - 1)].text.trimmed().isEmpty()) --pos;
        lines_.insert(lines_.begin() + pos, std::move(line));
    } else {
        // A new section goes at the end of the file, after one blank line unless the file is empty
        // or already ends in one.
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty()) lines_.push_back(Line{});
        Line head;
        head.kind = Line::Section;
        head.name = sec;
        head.text = u'[' + sec + u']';
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
    }
    modified_ = true;
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Key names in file order, from the first section of that name only; a key that repeats is listed
// once, spelled as it first appears.
QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0) return keys;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<size_t>(i)];
        if (line.kind == Line::Key && !keys.contains(line.name, Qt::CaseInsensitive)) keys.append(line.name);
    }
    return keys;
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section && !names.contains(line.name, Qt::CaseInsensitive)) names.append(line.name);
    return names;
}

bool IniFile::SectionExists(const QString& section) const {
    return FindSection(section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(FindSection(section), key) >= 0;
}

void IniFile::EraseSection(const QString& section) {
    // The search runs again after each erase because the indices shift. Every section of that name
    // is removed, with all its lines up to the next header, comments and blanks included.
    for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
        lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
        modified_ = true;
    }
}

// Removes only the first matching key in the first matching section.
void IniFile::DeleteKey(const QString& section, const QString& key) {
    const int k = FindKey(FindSection(section), key);
    if (k < 0) return;
    lines_.erase(lines_.begin() + k);
    modified_ = true;
}

// Each line ends with LF, whatever line ends the file had when it was read.
QString IniFile::Text() const {
    QString text;
    for (const Line& line : lines_) {
        text += line.text;
        text += u'\n';
    }
    return text;
}

// Nothing is written when nothing changed. A file Reload could not read is never replaced, so
// settings it holds are not lost. A missing file is created, but a name that now refers to
// something other than a regular file is refused.
bool IniFile::UpdateFile() {
    if (!modified_) return true;
    if (!readable_) {
        lastError_ = QStringLiteral("INI: %1 could not be read, so it is not overwritten").arg(fileName_);
        return false;
    }
    // QSaveFile writes a temporary file beside the target, syncs it and renames it over the
    // target, so a crash leaves either the old file or the new one, never half of one.
    struct stat st {};
    if (stat(QFile::encodeName(fileName_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        lastError_ = QStringLiteral("INI: %1 is not a regular file, so it is not written").arg(fileName_);
        return false;
    }
    QSaveFile file(fileName_);
    const QByteArray bytes = EncodeText(Text());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        lastError_ = QStringLiteral("INI: cannot write %1: %2").arg(fileName_, file.errorString());
        return false;
    }
    // The object counts as clean only after a successful commit; on failure modified_ stays set,
    // so a later call tries again.
    modified_ = false;
    lastError_.clear();
    return true;
}

// A UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) selects UTF-16 and is dropped.
// Otherwise a UTF-8 mark is dropped and the bytes are decoded as strict UTF-8; only when that
// fails is the whole text decoded as code page 932, each bad byte replaced.
QString IniFile::DecodeBytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        return utf16.decode(bytes.mid(2));
    }
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError()) return text;
    return QString::fromUtf8(Convert("UTF-8", "CP932", data, "\xEF\xBF\xBD", false));
}

// fits is true only when no character needed the '?' replacement.
QByteArray IniFile::EncodeCp932(const QString& text, bool* fits) {
    int replaced = 0;
    QByteArray bytes = Convert("CP932", "UTF-8", text.toUtf8(), "?", true, &replaced);
    if (fits) *fits = replaced == 0;
    return bytes;
}

// If iconv cannot open the conversion, the empty result fails the comparison for any non-empty
// text, and UTF-8 is written. ASCII-only text passes, and its bytes are the same in both
// encodings.
QByteArray IniFile::EncodeText(const QString& text) {
    bool fits = false;
    const QByteArray cp932 = EncodeCp932(text, &fits);
    // Code page 932 only when it holds every character and the reader cannot take the
    // bytes for UTF-8 of another text (half-width katakana pairs can look like UTF-8).
    if (fits && DecodeBytes(cp932) == text) return cp932;
    return text.toUtf8();
}

}  // namespace sorv
