#pragma once
// The Wi-Fi transfer's connection: serves every file under the server's
// document root, an HTML index of every folder, and on the root's index an
// upload form whose files are written into the document root.
//
// Uploads are streamed into hidden temporary files beside their destination and
// moved into place only once the whole body has arrived and parsed, so a broken
// or malformed upload leaves nothing behind; each file that lands is announced
// with WIFI_TRANSFER_UPLOAD_COMPLETE. An upload never replaces a file: a taken
// name gets " (1)", " (2)" ... before its extension. A disk that fills up
// during an upload is answered 507 with a page saying so. Requests naming
// another host (a page whose name was made to resolve here) are answered 421,
// uploads posted from a page of another host are refused, and every answer
// forbids sniffing and runs served pages sandboxed, so an uploaded page cannot
// script this server. A name the index would hide is refused with a page saying
// so, since such a file could be neither listed nor served. A folder's address always gets this server's own index
// (never a file of the folder), and what the index hides is not served.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/HTTPConnection.h"
#include "net/MultipartFileWriter.h"
#include "transfer/wifi/HTTPServer.h"

// Posted (object null) for every completed upload; userInfo {FILE_PATH: absolute path}.
inline constexpr const char* WIFI_TRANSFER_UPLOAD_COMPLETE = "WIFI_TRANSFER_UPLOAD_COMPLETE";
inline constexpr const char* WIFI_TRANSFER_FILE_PATH = "FILE_PATH";
// The error domain of an upload that found the disk full.
inline constexpr const char* BPNOSPACELEFT = "BPNOSPACELEFT";

class MyHTTPConnection : public net::HTTPConnection {
public:
    explicit MyHTTPConnection(ns::Weak<HTTPServer> server);
    ~MyHTTPConnection() override;

    // Every folder gets an index page.
    bool isBrowseable(const std::string& path);
    // The index page of folderPath (absolute, under the document root).
    std::string createBrowseableIndex(const std::string& folderPath);
    bool supportsMethod(const std::string& method, const std::string& path) override;
    // Whether a directory entry is listed; the others are not served either.
    static bool isItemEnabled(const std::string& name);
    // The words that hide a name, quoted, for telling a person: "\"thumbs\", ... or \"adcache\"".
    static std::string hiddenNameWords();
    // Removes the working files of uploads (".upload-...") in folder that no live
    // connection is writing: what a killed run left. The number removed.
    static int removeLeftoverUploads(const std::string& folder);
    // Starts a fresh upload state.
    bool supportsPOST(const std::string& path, std::int64_t size);
    ns::Ref<net::HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override;

    // The word an advertising library puts into the names of its files in
    // Documents; such names are not listed.
    static std::string advertisingNameWord();
    static void setAdvertisingNameWord(const std::string& word);

    // The file name an upload is stored under: the last component of the name
    // the browser sent (some send a whole Windows path), made one safe path
    // component; "" when nothing usable is left.
    static std::string uploadFileName(const std::string& sentName);
    // Text for an HTML page: & < > " ' written as entities.
    static std::string escapedHTML(std::string_view text);

    // --- Request body ---
    bool prepareForBodyWithSize(std::int64_t size) override;
    bool parsesFormBody(const std::string& method, const std::string& path) override;
    void formPartBegan(const net::FormPart& part) override;
    void formPartData(const net::FormPart& part, std::string_view data) override;
    void formPartEnded(const net::FormPart& part) override;
    void finishBody() override;
    void willDisconnectWithError(const ns::Error& error) override;
    void didClose() override;

private:
    std::string root() const;
    // An upload sent from a page of another host (Origin or Referer naming it).
    bool isCrossOrigin() const;
    std::string entryURL(const std::string& relativeFolder, const std::string& name) const;
    // Moves the finished uploads into place and announces them.
    void completeUploads();
    // Closes and removes every upload not moved into place.
    void discardUploads();
    void failUpload(ns::Error error); // a copy: the writer holding it goes
    // Whether every component of a path under the root is one the index lists.
    bool isListedPath(const std::string& path) const;

    ns::Weak<HTTPServer> owner_;
    // The uploads' temporary files and, by their index, where each goes.
    std::unique_ptr<net::MultipartFileWriter> writer_;
    std::vector<std::string> finalPaths_;
    bool writing_ = false;      // the writer takes the current part's data
    bool sawFormPart_ = false;  // the body parsed as a form
    std::string refusal_;       // why the upload is refused, "" when it is not
    int refusalStatus_ = 400;
    std::uint64_t bodyGeneration_ = 0;
};
