#pragma once
// The save of a track list: file names in two passes (every renamed file first moves to a
// temporary name, then to its final one, so that two tracks can exchange their names), then
// the tags of every modified track. Messages go through Messages(); progress and status go
// to the caller's callbacks.
#include <QString>
#include <functional>
#include <vector>

namespace sorv {

class TTrackDataList;

struct SaveCallbacks {
    std::function<void(const QString& text)> status;
    std::function<void(int maximum, int position)> progress;
    std::function<void()> repaint;
    // A listed file has a new path (temporary or final).
    std::function<void(const QString& oldPath, const QString& newPath)> renamed;
};

// Renames and writes every modified track of `tracks`; restores file times when `keepDate`.
// A file that cannot take its wanted name keeps (or gets back) its old one, and its
// "filename" value is set to the name the file has on disk. Returns the rows whose values
// are not (all) written: a tag write failed, or the user cancelled after a failure. The
// caller clears the other tracks' marks.
std::vector<int> SaveTrackList(TTrackDataList& tracks, bool keepDate, const SaveCallbacks& callbacks);

}  // namespace sorv
