#pragma once
// One reading position: the key it is stored under (a file path) and its user
// info (a dictionary).
#include <string>

#include "coredata/ManagedObject.h"
#include "foundation/Value.h"

class BPBookmark : public cd::ManagedObject {
public:
    std::string key() const { return stringForKey("key"); }
    void setKey(const std::string& k) { setValueForKey("key", k); }
    ns::Value userInfo() const { return valueForKey("userInfo"); }
    void setUserInfo(const ns::Value& info) { setValueForKey("userInfo", info); }

    // Makes objects of entity "BPBookmark" instances of this class.
    static void registerClass();
};
