// The engine's remote settings: addresses on the maker's server, the server-date
// gate, the load and the copy of remote keys into user defaults.
#include "core/remote/BPRemoteSettings.h"
#include "core/remote/ZQAppEngineRemoteSettings.h"
#include "core/ZQServiceHosts.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQAppEngineNuvalk.h"

std::string ZQAppEngine::remoteSettingsDirectory() const { return ZQAppEngineRemoteSettings::remoteSettingsDirectory(); }

std::string ZQAppEngine::remoteSettingsFilePath() const { return ZQAppEngineRemoteSettings::remoteSettingsFilePath(); }

std::string ZQAppEngine::remoteSettingsReviewPath() const {
    return ZQAppEngineRemoteSettings::remoteSettingsReviewPath();
}

bool ZQAppEngine::canConnectToServer() { return ZQAppEngineRemoteSettings::canConnectToServer(); }

bool ZQAppEngine::makerServerReady() {
    if (!canConnectToServer()) return false;
    if (ZQServiceHosts::isMakerServerConfigured()) return true;
    ZQServiceHosts::noteMakerServerNotConfigured();
    return false;
}

void ZQAppEngine::loadRemoteSettings() {
    if (!makerServerReady() || remoteSettingsFilePath().empty()) return;
    if (!remoteObserved_) {
        remoteObserved_ = true;
        observe(R_M_S_D_L, [](ZQAppEngine& e, const ns::Notification& n) { e.remoteSettingsDidLoad(n); });
        observe(R_M_S_D_E, [](ZQAppEngine& e, const ns::Notification& n) { e.remoteSettingsDidError(n); });
    }
    ZQAppEngineRemoteSettings::loadRemoteSettings();
}

void ZQAppEngine::remoteSettingsDidLoad(const ns::Notification&) {
    ZQAppEngineRemoteSettings::copyRemoteSettings(BPRemoteSettings::instance()->settings(),
                                                  ZQAppEngineRemoteSettings::baseKeyMap());
}

void ZQAppEngineNuvalk::remoteSettingsDidLoad(const ns::Notification& n) {
    ZQAppEngine::remoteSettingsDidLoad(n);
    ZQAppEngineRemoteSettings::copyRemoteSettings(BPRemoteSettings::instance()->settings(),
                                                  ZQAppEngineRemoteSettings::productKeyMap());
}
