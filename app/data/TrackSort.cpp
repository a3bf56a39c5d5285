// The orders of the track list: by one field (its reading, its natural order) and the
// file names, and the order of a disc.
#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <optional>

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "readings/KanaText.h"

namespace sorv {

namespace {

constexpr QByteArrayView kTrackNumber = "track";

// A text that reads as an integer >= 0 becomes "%.2d"; one with "/" becomes the number
// before the first "/", so "7" and "7/12" both sort as "07".
QString NormaliseTrackNumber(QString text) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (ok && n >= 0) text = QString::asprintf("%.2d", n);
    const qsizetype slash = text.indexOf(u'/');
    if (slash >= 0) {
        const int before = text.left(slash).toInt(&ok, 10);
        text = QString::asprintf("%.2d", ok ? before : 0);
    }
    return text;
}

// What a track contributes to an ordering by one field: its descriptor's type (-1
// without one), its text (normalised for "track") and that text read as an integer.
struct SortKey {
    int32_t type;
    QString text;
    int number;
};

// The reading `name` sorts by: its sort field's text when the track holds one.
QString ReadingOf(const TTrackData& t, QByteArrayView name) {
    for (const ReadingField& r : kReadingFields)
        if (r.source == name) return t.FindField(r.sort) >= 0 ? FieldText(t, r.sort) : QString();
    return {};
}

SortKey MakeSortKey(const TTrackData& t, QByteArrayView name) {
    const int f = t.FindField(name);
    QString text = ReadingOf(t, name);
    if (text.isEmpty()) text = FieldText(t, name);
    if (name == kTrackNumber) text = NormaliseTrackNumber(text);
    // A reading may be written in either kana: both order as hiragana.
    if (f < 0 || IsTextType(t.Field(f).ValueType)) text = KatakanaToHiragana(text);
    const int number = text.toInt();
    // Folded here as well as by the collator: Qt's collator for the C locale ignores
    // case-insensitivity in its sort keys.
    return SortKey{f >= 0 ? t.Field(f).ValueType : -1, text.toCaseFolded(), number};
}

// The pair is typed by a's descriptor, b's when a has none, text when neither has one.
template <typename TextCompare>
int CompareKeys(const SortKey& a, const SortKey& b, TextCompare compareText) {
    const int32_t type = a.type >= 0 ? a.type : (b.type >= 0 ? b.type : tvText);
    if (type > tvFloat) return compareText();
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

QCollator MakeCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// A text in the order people number things: runs of digits compare by their value ("2"
// before "10"), the text between them as the collator compares it. Qt's collator has a
// numeric mode, but not for every locale (none for "C"), so the runs are split here.
class NaturalKey {
public:
    NaturalKey(const QCollator& collator, const QString& text) : raw_(text) {
        qsizetype i = 0;
        while (i < text.size()) {
            const bool digits = text.at(i).isDigit();
            qsizetype end = i;
            while (end < text.size() && text.at(end).isDigit() == digits) ++end;
            Chunk chunk;
            chunk.digits = digits;
            if (digits) {
                qsizetype first = i;
                while (first + 1 < end && text.at(first).digitValue() == 0) ++first;
                for (qsizetype k = first; k < end; ++k) chunk.value += QChar(u'0' + text.at(k).digitValue());
                chunk.zeros = static_cast<int>(first - i);
            } else {
                chunk.text = collator.sortKey(text.mid(i, end - i).toCaseFolded());
            }
            chunks_.push_back(std::move(chunk));
            i = end;
        }
    }

    int Compare(const NaturalKey& other) const {
        int zeros = 0;
        const size_t n = std::min(chunks_.size(), other.chunks_.size());
        for (size_t i = 0; i < n; ++i) {
            const Chunk& a = chunks_[i];
            const Chunk& b = other.chunks_[i];
            if (a.digits != b.digits) return a.digits ? -1 : 1;  // numbers before letters
            if (a.digits) {
                if (a.value.size() != b.value.size()) return a.value.size() < b.value.size() ? -1 : 1;
                if (const int c = a.value.compare(b.value)) return c;
                if (!zeros) zeros = a.zeros - b.zeros;
            } else if (const int c = a.text->compare(*b.text)) {
                return c;
            }
        }
        if (chunks_.size() != other.chunks_.size()) return chunks_.size() < other.chunks_.size() ? -1 : 1;
        if (zeros) return zeros;  // "1" before "01"
        return raw_.compare(other.raw_);
    }

private:
    struct Chunk {
        bool digits = false;
        QString value;  // digits: without leading zeros
        int zeros = 0;
        std::optional<QCollatorSortKey> text;
    };
    std::vector<Chunk> chunks_;
    QString raw_;
};

// What breaks a tie between two tracks: the file name in natural order, then the whole
// path (two folders may hold the same name), so that equal keys never leave the order to
// the file system.
struct NameKey {
    NaturalKey name;
    NaturalKey path;
};

NameKey MakeNameKey(const QCollator& collator, const TTrackData& t) {
    return NameKey{NaturalKey(collator, t.FileNameText()), NaturalKey(collator, t.FileName())};
}

int CompareNameKeys(const NameKey& a, const NameKey& b) {
    if (const int c = a.name.Compare(b.name)) return c;
    return a.path.Compare(b.path);
}

}  // namespace

int CompareFileNames(const TTrackData& a, const TTrackData& b) {
    const QCollator collator = MakeCollator();
    return CompareNameKeys(MakeNameKey(collator, a), MakeNameKey(collator, b));
}

int CompareTracks(const TTrackData& a, const TTrackData& b, QByteArrayView name) {
    const SortKey x = MakeSortKey(a, name);
    const SortKey y = MakeSortKey(b, name);
    const QCollator collator = MakeCollator();
    return CompareKeys(x, y, [&] { return collator.compare(x.text, y.text); });
}

void TTrackDataList::SortTracks(QByteArrayView name) {
    ++generation_;
    const QCollator collator = MakeCollator();
    struct Entry {
        std::unique_ptr<TTrackData> track;
        SortKey key;
        QCollatorSortKey collated;
        NameKey names;
    };
    std::vector<Entry> entries;
    entries.reserve(tracks_.size());
    for (auto& t : tracks_) {
        SortKey key = MakeSortKey(*t, name);
        QCollatorSortKey collated = collator.sortKey(key.text);
        NameKey names = MakeNameKey(collator, *t);
        entries.push_back(Entry{std::move(t), std::move(key), std::move(collated), std::move(names)});
    }
    // A merge sort: the order of a pair is typed by its first track, so the comparison
    // need not be consistent across a mixed list, and this must not upset the sort.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = CompareKeys(a.key, b.key, [&] { return a.collated.compare(b.collated); });
        return c != 0 ? c < 0 : CompareNameKeys(a.names, b.names) < 0;
    });
    for (size_t i = 0; i < entries.size(); ++i) tracks_[i] = std::move(entries[i].track);
}

int TrackNumberOf(const TTrackData& track) {
    if (track.FindField(kTrackNumber) < 0) return -1;
    QString text = FieldText(track, kTrackNumber).trimmed();
    const qsizetype slash = text.indexOf(u'/');
    if (slash >= 0) text.truncate(slash);
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    return ok && n >= 0 ? n : -1;
}

std::vector<int> DiscOrder(const TTrackDataList& tracks) {
    const int n = tracks.Count();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::vector<int> numbers(static_cast<size_t>(n));
    bool distinct = true;
    {
        std::vector<int> seen;
        seen.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n && distinct; ++i) {
            numbers[static_cast<size_t>(i)] = TrackNumberOf(tracks.Item(i));
            if (numbers[static_cast<size_t>(i)] < 0) distinct = false;
            seen.push_back(numbers[static_cast<size_t>(i)]);
        }
        std::sort(seen.begin(), seen.end());
        distinct = distinct && std::adjacent_find(seen.begin(), seen.end()) == seen.end();
    }
    if (distinct) {
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return numbers[static_cast<size_t>(a)] < numbers[static_cast<size_t>(b)]; });
        return order;
    }
    const QCollator collator = MakeCollator();
    std::vector<NameKey> names;
    names.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) names.push_back(MakeNameKey(collator, tracks.Item(i)));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareNameKeys(names[static_cast<size_t>(a)], names[static_cast<size_t>(b)]) < 0;
    });
    return order;
}

}  // namespace sorv
