#pragma once
// Counts the notifications of some names while it lives.
#include <map>
#include <string>
#include <vector>

#include "foundation/Notification.h"

class NotificationCounter {
public:
    explicit NotificationCounter(const std::vector<std::string>& names) {
        for (auto& n : names)
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                n, ns::Value(), [this, n](const ns::Notification&) {
                    ++counts_[n];
                    order_.push_back(n);
                }));
    }
    ~NotificationCounter() {
        for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    }
    int count(const std::string& name) const {
        auto it = counts_.find(name);
        return it == counts_.end() ? 0 : it->second;
    }
    const std::vector<std::string>& order() const { return order_; }
    void clear() {
        counts_.clear();
        order_.clear();
    }

private:
    std::vector<ns::NotificationCenter::Token> tokens_;
    std::map<std::string, int> counts_;
    std::vector<std::string> order_;
};
