#pragma once
// The user agents the browser can present itself with: the engine's own, the
// other kind of Apple device, a desktop browser and one the user writes. Each
// entry is {"name", "text", "title"}; the settings keep the chosen name.
#include <cstddef>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

// The text of the "Custom" entry.
inline constexpr const char* BROWSER_CUSTOM_USER_AGENT_TEXT = "BROWSER_CUSTOM_USER_AGENT_TEXT";
// Posted (no object) whenever the chosen agent or the custom text changed.
inline constexpr const char* browserUserAgentChanged = "browserUserAgentChanged";

class MDUserAgents : public ns::Object {
public:
    // Made on first use; the list is built then.
    static ns::Ref<MDUserAgents> instance();
    MDUserAgents();

    void load();
    // Writes the "Custom" entry's text to the user defaults.
    void save();
    // The text of the first entry of that name ("" for "Default"); nullopt when none has it.
    std::optional<std::string> agentByName(const std::string& name) const;
    std::size_t count() const { return agents_.size(); }
    const ns::Value& itemAtIndex(std::size_t index) const;
    const ns::Value::Array& agents() const { return agents_; }
    void setAgents(ns::Value::Array agents) { agents_ = std::move(agents); }
    // Gives every entry named "Custom" the text.
    void setCustomText(const std::string& text);

private:
    ns::Value::Array agents_;
};
