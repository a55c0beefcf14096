#pragma once
// The login editor's "Name" row.
#include "bookmarks/HostCell.h"

class LoginCell : public HostCell {
public:
    explicit LoginCell(std::string reuseIdentifier);

protected:
    LoginCell(std::string reuseIdentifier, const std::string& label);
};
