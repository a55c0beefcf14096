#pragma once
// A connection of the HLS player's loopback server. A request for an ".m3u8"
// file is answered from the folder above the served segment folder, where the
// downloaded playlist lies; everything else comes from the segment folder.
#include <string>

#include "net/HTTPConnection.h"

class M3U8_HTTPConnection : public net::HTTPConnection {
public:
    // The playlist this server plays: the only file served from above the segment folder.
    explicit M3U8_HTTPConnection(std::string playlistPath = "") : playlistPath_(std::move(playlistPath)) {}
    ns::Ref<net::HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override;

private:
    std::string playlistPath_;
};
