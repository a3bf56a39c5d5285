#pragma once
// Renames that survive a kill. A save renames files in two passes (each file first to a
// temporary name, then to its new one, so that files can exchange names); a process killed
// between the two would leave files under their temporary names. So the temporaries keep
// the file's extension (any program still sees a music file), are hidden and numbered like
// the save's temporaries of rewritten files, and before the first file moves a journal in
// the folder records every move. Whoever next loads or saves that folder finishes the moves
// the journal names (or takes them back where the new name is taken) and removes it.
//
// The journal, ".sorvane-renames-NNNNNN" in the folder, is locked (flock) while its save
// runs, so a live save's journal is never taken for a dead one's.
#include <QSet>
#include <QString>
#include <vector>

namespace sorv {

// One file's way through a save, as bare names in one folder.
struct RenameStep {
    QString oldName;
    QString tempName;
    QString newName;
};

// The temporary name a file called `oldName` takes in `folder` between the two passes:
// "." + oldName (shortened to fit) + ".sorvane-rename-NNNNNN" + oldName's extension, with
// the first of 16 numbers under which nothing is in the folder and that `taken` does not
// hold. Empty when all are taken.
QString RenameTemporaryName(const QString& folder, const QString& oldName, const QSet<QString>& taken);

class RenameJournal {
public:
    RenameJournal() = default;
    ~RenameJournal();
    RenameJournal(const RenameJournal&) = delete;
    RenameJournal& operator=(const RenameJournal&) = delete;

    // Writes the steps into a new journal in `folder`, flushes it and the folder to the
    // disk, and keeps it locked. False (nothing left behind) when it cannot be written.
    bool Begin(const QString& folder, const std::vector<RenameStep>& steps);
    // Pass 1 is over: from here on a dead save's moves are finished, not taken back.
    bool BeginFinalNames();
    // Every step is done (or was taken back): the journal is removed.
    void Finish();

private:
    int fd_ = -1;
    QString path_;
};

// Finishes or takes back the moves of every journal in `folder` whose save died (its lock
// is free): a file found under its temporary name goes back to its old name when the save
// died before any file took its new name; otherwise on to its new name when that is free,
// and back to its old one when not; a journal with nothing left to do is removed. Returns the
// number of files moved.
int FinishInterruptedRenames(const QString& folder);

// What a load of `folder` tidies after saves that died there: FinishInterruptedRenames,
// then the temporaries of rewritten files whose file is gone and whose lock is free, then
// the journal of tags written in place (a file it cannot finish is named in a message).
void TidyAfterKilledSaves(const QString& folder);

}  // namespace sorv
