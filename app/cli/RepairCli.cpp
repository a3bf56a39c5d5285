/*
 * Repairs mojibake in tags from the command line. RunRepairCommand parses its own arguments, then
 * for each file loads its track into a one-track list, detects the charset, and asks FindMojibake
 * for fixes on track 0. It prints each fix as file, field, and before -> after. Unless --dry-run
 * is given, it applies the fixes and saves the file; a file whose repaired text its charset cannot
 * hold is not saved.
 */
#include "cli/RepairCli.h"

#include <QFileInfo>

#include "cli/CliSave.h"
#include "cli/CliText.h"
#include "data/CharsetPass.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "editor/MojibakeRepair.h"

namespace sorv {

namespace {

constexpr auto kRepairUsage = "usage: sorvane-cli repair [--dry-run] FILE...\n";

}  // namespace

int RunRepairCommand(const TTagEditorList& plugins, const QStringList& args, QTextStream& out, QTextStream& err) {
    bool dryRun = false;
    QStringList files;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && a == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return UsageError(err, QStringLiteral("unknown option \"%1\"").arg(a), kRepairUsage);
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) return UsageError(err, QStringLiteral("repair needs at least one file"), kRepairUsage);

    int result = CliOk;
    for (const QString& file : files) {
        // One file at a time: a file that cannot be read or written leaves the others be.
        TTrackDataList tracks;
        // A fresh list per file keeps the file being handled at track index 0, the only index
        // FindMojibake is given.
        TTrackData& track = tracks.AddTrack();
        const QFileInfo info(file);
        if (!info.isFile() || track.LoadFromFile(plugins, info.absoluteFilePath()) != 0) {
            err << "sorvane-cli: " << file << ": cannot read its tags\n";
            result = CliFailed;
            continue;
        }
        DetectTrackCharset(track);
        const std::vector<MojibakeFix> fixes = FindMojibake(tracks, {0});
        for (const MojibakeFix& fix : fixes)
            out << file << "\t" << QString::fromUtf8(fix.field) << "\t" << EscapeControls(fix.before) << " -> "
                << EscapeControls(fix.after) << "\n";
        // The fixes are printed before this point, so --dry-run shows exactly what a real run
        // would change.
        if (dryRun || fixes.empty()) continue;
        // The command line refuses what the track's charset cannot hold, as `set` does.
        const CharsetPass pass = ApplyMojibakeFixes(tracks, fixes, {});
        // Any skipped fix fails the whole file without saving, so a partial repair is never
        // written.
        if (!pass.Skipped().empty()) {
            err << "sorvane-cli: " << file
                << ": the track's charset cannot hold the repaired text; convert the file to UTF-8 first (set "
                   "--utf8)\n";
            result = CliFailed;
            continue;
        }
        if (!CliSaveTrack(track, file, err)) result = CliFailed;
    }
    return result;
}

}  // namespace sorv
