#pragma once
// A page's own back/forward list: a ring of at most 30 addresses with a current
// position and the steps that back and forward may still take. Archived by key
// into the tab store's list files; the older text form is still read.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Coding.h"
#include "foundation/Object.h"
#include "foundation/URL.h"

class TDURLContainer;

class TDURLConteinerDelegate {
public:
    virtual ~TDURLConteinerDelegate() = default;
    virtual void stateUpdateURLConteiner(TDURLContainer& container) = 0;
};

// Field separator of the older text form (and of the tab store's meta files).
inline constexpr const char* TDURLContainerFieldSeparator = "&??&lp&?";

class TDURLContainer : public ns::Object, public ns::Coding {
public:
    static constexpr std::uint32_t kCapacity = 30;

    TDURLContainer();
    explicit TDURLContainer(const ns::Ref<ns::URL>& firstURL);

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    bool isValidURL(const ns::Ref<ns::URL>& url) const;
    void addURL(const ns::Ref<ns::URL>& url);
    ns::Ref<ns::URL> goBack();
    ns::Ref<ns::URL> goForward();
    bool canGoBack() const { return back_ != 0; }
    bool canGoForward() const { return forward_ != 0; }
    ns::Ref<ns::URL> currentURL() const;
    void clear();
    // Reads the older text form; a missing file leaves an empty list and answers true.
    bool deserialize(const std::string& path);
    std::string description() const override;

    TDURLConteinerDelegate* delegate() const { return delegate_; }
    void setDelegate(TDURLConteinerDelegate* d) { delegate_ = d; }

    const std::vector<ns::Ref<ns::URL>>& listPath() const { return listPath_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t index() const { return i_; }
    std::uint32_t backSteps() const { return back_; }
    std::uint32_t forwardSteps() const { return forward_; }

private:
    void tell();
    std::vector<ns::Ref<ns::URL>> listPath_;
    std::uint32_t capacity_ = kCapacity;
    std::uint32_t i_ = 0;
    std::uint32_t back_ = 0;
    std::uint32_t forward_ = 0;
    TDURLConteinerDelegate* delegate_ = nullptr;
};
