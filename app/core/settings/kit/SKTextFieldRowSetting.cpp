/*
 * Turns the specifier's keyboard strings into platform traits, which the text cell copies onto its
 * field when it binds. Names are matched exactly, case included, and a missing or unknown one
 * takes the last branch of its chain instead of failing.
 */
#include "core/settings/kit/SKTextFieldRowSetting.h"

void SKTextFieldSpecifierSetting::readDictionary(const ns::Value& d) {
    SKKeyValueSetting::readDictionary(d);
    secureTextEntry_ = d["IsSecure"].asBool();
    auto keyboard = stringFor(d, "KeyboardType").value_or("");
    // "NumberPad" gives the number pad, while "numberpad" or no entry gives ASCIICapable.
    keyboardType_ = keyboard == "NumbersAndPunctuation" ? ui::KeyboardType::NumbersAndPunctuation
                    : keyboard == "NumberPad"           ? ui::KeyboardType::NumberPad
                    : keyboard == "URL"                 ? ui::KeyboardType::URL
                    : keyboard == "EmailAddress"        ? ui::KeyboardType::EmailAddress
                                                        : ui::KeyboardType::ASCIICapable;
    auto caps = stringFor(d, "AutocapitalizationType").value_or("");
    autocapitalizationType_ = caps == "Sentences"       ? ui::TextAutocapitalizationType::Sentences
                              : caps == "Words"         ? ui::TextAutocapitalizationType::Words
                              : caps == "AllCharacters" ? ui::TextAutocapitalizationType::AllCharacters
                                                        : ui::TextAutocapitalizationType::None;
    // Default leaves the choice to the system, so an absent entry is not the same as "No".
    auto correction = stringFor(d, "AutocorrectionType").value_or("");
    autocorrectionType_ = correction == "No"    ? ui::TextAutocorrectionType::No
                          : correction == "Yes" ? ui::TextAutocorrectionType::Yes
                                                : ui::TextAutocorrectionType::Default;
}
