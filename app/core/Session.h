#pragma once
// One running editor or command line: the plug-in host, the service registry the
// plug-ins reach, the track list and the settings store, owned together. Whoever needs a
// part is handed it (or the session); tests build a session of their own and throw it
// away.
//
// Order of going: the tracks first (they point into the plug-ins' descriptor tables),
// then the settings, then the plug-ins (last loaded first), then the registry.
#include <QString>
#include <memory>

#include "config/ConfigData.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "readings/ReadingEngine.h"

namespace sorv {

class Session {
public:
    // Settings bound to `settingsFile` and read from it (a missing file gives the
    // defaults; an empty name gives defaults that are never written anywhere).
    explicit Session(const QString& settingsFile = QString());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TTagEditorList& Plugins() { return plugins_; }
    const TTagEditorList& Plugins() const { return plugins_; }
    TServiceRegistry& Services() { return services_; }
    TTrackDataList& Tracks() { return tracks_; }
    const TTrackDataList& Tracks() const { return tracks_; }
    TConfigData& Settings() { return *settings_; }
    const TConfigData& Settings() const { return *settings_; }
    // The readings engine; MeCab and its dictionary load on its first reading.
    ReadingEngine& Readings() { return readings_; }

private:
    TServiceRegistry services_;
    TTagEditorList plugins_;
    std::unique_ptr<TConfigData> settings_;
    TTrackDataList tracks_;
    ReadingEngine readings_;
};

}  // namespace sorv
