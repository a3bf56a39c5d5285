/*
 * Builds the plug-in list over the service registry, loads the settings, and clears the tracks on
 * destruction.
 */
#include "core/Session.h"

namespace sorv {

Session::Session(const QString& settingsFile)
    : plugins_(services_), settings_(std::make_unique<TConfigData>(settingsFile)) {
    settings_->Load();
}

Session::~Session() {
    tracks_.ClearTracks();
}

}  // namespace sorv
