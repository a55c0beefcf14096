#pragma once
// The application container, shaped as the platform's:
//   <base>/Applications/<UUID>/{Documents, Library, Library/Caches, Library/Preferences, tmp}
// so that container-relative paths (the part below Applications/<UUID>/) work.
// The UUID folder is made once and reused: the first one found under
// <base>/Applications (in name order) is the container.
#include <string>
#include <vector>

namespace ns {

class Container {
public:
    // Picks base and makes the container's folders. Later calls switch containers.
    // Returns false (and logs) when the folders cannot be made.
    static bool setUp(const std::string& base);
    // "--container DIR" (or --container=DIR) from the command line, else defaultBase().
    static bool setUpFromArguments(int argc, char** argv);
    // $XDG_DATA_HOME/trovane, else ~/.local/share/trovane.
    static std::string defaultBase();
    // Forgets the container (tests); the next use sets up defaultBase() again.
    static void reset();
    static bool isSetUp();

    static std::string baseDirectory();
    // <base>/Applications/<UUID>, the platform's NSHomeDirectory().
    static std::string homeDirectory();
    static std::string documentsDirectory();
    static std::string libraryDirectory();
    static std::string cachesDirectory();
    static std::string preferencesDirectory();
    // <home>/tmp/ (with the trailing slash, as the platform's NSTemporaryDirectory()).
    static std::string temporaryDirectory();

    // The part of an absolute path below the container ("Documents/a.mp3"); empty
    // when path is not inside it.
    static std::string containerRelativePath(const std::string& path);
    // The absolute path of a container-relative one.
    static std::string absolutePath(const std::string& relative);
};

enum SearchPathDirectory {
    ApplicationDirectory = 1,
    LibraryDirectory = 5,
    DocumentDirectory = 9,
    CachesDirectory = 13,
    ApplicationSupportDirectory = 14,
};
enum SearchPathDomainMask { UserDomainMask = 1, LocalDomainMask = 2, NetworkDomainMask = 4, SystemDomainMask = 8,
                            AllDomainsMask = 0x0ffff };

// The platform's NSSearchPathForDirectoriesInDomains: the user domain's folder
// inside the container ("~/Documents" unexpanded when expandTilde is false);
// empty for domains and folders the container does not have.
std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory,
                                                           unsigned domainMask, bool expandTilde);
std::string HomeDirectory();
std::string TemporaryDirectory();

} // namespace ns
