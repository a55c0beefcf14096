#pragma once
// Registers what a pane file names on a pane class P: conditions and actions
// are called by selector, value and text key paths are read as properties,
// and a switch's did-change hook takes the new value.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/MDSettings.h"
#include "foundation/Properties.h"
#include "foundation/Value.h"

namespace SKPaneBindings {

template <class P> using Method = std::function<ns::Value(P&, const std::vector<ns::Value>&)>;

inline ns::Value firstArgument(const std::vector<ns::Value>& a) { return a.empty() ? ns::Value() : a[0]; }

template <class P> void condition(const char* name, bool (P::*f)() const) {
    ns::Selectors::add<P>(name, Method<P>([f](P& p, const std::vector<ns::Value>&) { return ns::Value((p.*f)()); }));
}

// A key path answered by a getter of any type ns::Value takes.
template <class P, class R> void keyPath(const char* name, R (P::*f)() const) {
    ns::Properties::add<P>(name, [f](const P& p) { return ns::Value((p.*f)()); });
}

// The switch row of key: its getter and its "didChange<Key>WithValue:" hook.
template <class P, class R>
void toggle(const char* getter, R (P::*get)() const, const std::string& key, void (P::*hook)(const ns::Value&)) {
    keyPath(getter, get);
    ns::Selectors::add<P>("didChange" + key + "WithValue:",
                          Method<P>([hook](P& p, const std::vector<ns::Value>& a) {
                              (p.*hook)(firstArgument(a));
                              return ns::Value();
                          }));
}

// An action that takes the tapped cell.
template <class P> void action(const char* name, void (P::*f)(const ns::Value&)) {
    ns::Selectors::add<P>(name, Method<P>([f](P& p, const std::vector<ns::Value>& a) {
                              (p.*f)(firstArgument(a));
                              return ns::Value();
                          }));
}

// Stores a switch of the settings (1 on, 0 off) and saves.
inline void storeSwitch(void (MDSettings::*set)(std::int32_t), bool on) {
    auto settings = MDSettings::instance();
    ((*settings).*set)(on ? 1 : 0);
    settings->save();
}

} // namespace SKPaneBindings
