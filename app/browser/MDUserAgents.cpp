#include "browser/MDUserAgents.h"

#include "foundation/Assert.h"
#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/Device.h"

namespace {

constexpr const char* kIPhoneAgent =
    "Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_1 like Mac OS X; en-us) AppleWebKit/532.9 (KHTML, like Gecko) Mobile/8J2";
constexpr const char* kIPadAgent = "Mozilla/5.0 (iPad; U; CPU OS 4_2 like Mac OS X; ru-ru) AppleWebKit/533.17.9 "
                                   "(KHTML, like Gecko) Mobile/8C134";
constexpr const char* kFirefoxAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.9; rv:31.0) Gecko/20100101 Firefox/31.0";

ns::Value entry(const std::string& name, const std::string& title, const std::string& text) {
    return ns::Value::dict({{"name", name}, {"title", title}, {"text", text}});
}

} // namespace

ns::Ref<MDUserAgents> MDUserAgents::instance() { return ns::Singleton<MDUserAgents>::get(); }

MDUserAgents::MDUserAgents() { load(); }

void MDUserAgents::load() {
    // The second entry always offers the other kind of device.
    const bool pad = ui::Device::currentDevice()->isPad();
    std::string custom = ns::UserDefaults::standardUserDefaults()->stringForKey(BROWSER_CUSTOM_USER_AGENT_TEXT);
    if (ns::UserDefaults::standardUserDefaults()->objectForKey(BROWSER_CUSTOM_USER_AGENT_TEXT).isNull())
        custom = "User Agent";
    agents_.push_back(entry("Default", ns::localized("Default", "BPBrowser"), ""));
    agents_.push_back(pad ? entry("iPhone", "iPhone", kIPhoneAgent) : entry("iPad", "iPad", kIPadAgent));
    agents_.push_back(entry("Firefox", "Firefox", kFirefoxAgent));
    agents_.push_back(entry("Custom", ns::localized("Custom", "BPBrowser"), custom));
}

void MDUserAgents::save() {
    for (auto& a : agents_)
        if (a["name"].asString() == "Custom") {
            ns::UserDefaults::standardUserDefaults()->setObject(a["text"], BROWSER_CUSTOM_USER_AGENT_TEXT);
            return;
        }
}

std::optional<std::string> MDUserAgents::agentByName(const std::string& name) const {
    for (auto& a : agents_)
        if (a["name"].asString() == name) return a["text"].asString();
    return std::nullopt;
}

const ns::Value& MDUserAgents::itemAtIndex(std::size_t index) const {
    NS_ASSERT(index < count());
    return agents_[index];
}

void MDUserAgents::setCustomText(const std::string& text) {
    for (auto& a : agents_)
        if (a["name"].asString() == "Custom") a = entry("Custom", a["title"].asString(), text);
}
