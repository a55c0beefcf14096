#include "foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"

namespace ns {
namespace {

bool exists(const std::string& path, bool wantDirectory = false) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !wantDirectory || S_ISDIR(st.st_mode);
}

std::string executable() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string mainPath() {
    const char* env = std::getenv("TROVANE_RESOURCES");
    if (env && *env) return env;
#ifdef TROVANE_RESOURCES_DIR
    if (exists(TROVANE_RESOURCES_DIR, true)) return TROVANE_RESOURCES_DIR;
#endif
    std::string exe = executable();
    auto slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/resources";
}

// Resource names come from the code, but never let one climb out of the bundle.
bool confined(const std::string& relative) {
    std::size_t i = 0;
    while (i <= relative.size()) {
        std::size_t slash = relative.find('/', i);
        if (slash == std::string::npos) slash = relative.size();
        if (relative.compare(i, slash - i, "..") == 0 && slash - i == 2) return false;
        i = slash + 1;
    }
    return true;
}

std::string join(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

} // namespace

Ref<Bundle> Bundle::mainBundle() {
    return Singleton<Bundle>::get([] { return make<Bundle>(mainPath()); });
}

Ref<Bundle> Bundle::bundleWithPath(const std::string& path) {
    if (!exists(path, true)) return nullptr;
    return make<Bundle>(path);
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

Ref<URL> Bundle::resourceURL() const { return URL::fileURLWithPath(path_, true); }

std::string Bundle::executablePath() const { return executable(); }

const Value& Bundle::infoDictionary() const {
    if (!infoLoaded_) {
        infoLoaded_ = true;
        std::string file = path_ + "/Info.plist";
        Error error;
        Value info = PropertyList::readFile(file, &error);
        if (info.isDict()) {
            info_ = std::move(info);
        } else {
            if (exists(file)) log("bundle: cannot read {}: {}", file, error.description());
            info_ = Value(Value::Dictionary{});
        }
    }
    return info_;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const { return infoDictionary()[key]; }

std::string Bundle::bundleIdentifier() const { return infoDictionary()[BundleIdentifierKey].asString(); }
std::string Bundle::shortVersion() const { return infoDictionary()[BundleShortVersionStringKey].asString(); }
std::string Bundle::buildVersion() const { return infoDictionary()[BundleVersionKey].asString(); }

std::string Bundle::pathForResource(const std::string& name, const std::string& type,
                                    const std::string& inDirectory) const {
    std::string ext = !type.empty() && type[0] == '.' ? type.substr(1) : type;
    if (name.empty()) {
        auto all = pathsForResourcesOfType(ext, inDirectory);
        return all.empty() ? "" : all.front();
    }
    std::string file = ext.empty() ? name : name + "." + ext;
    std::string relative = join(inDirectory, file);
    if (!confined(relative)) return "";
    for (const char* loc : {"", "en.lproj", "Base.lproj"}) {
        std::string candidate = join(join(path_, loc), relative);
        if (exists(candidate)) return candidate;
    }
    return "";
}

std::vector<std::string> Bundle::pathsForResourcesOfType(const std::string& type,
                                                         const std::string& inDirectory) const {
    std::vector<std::string> out;
    if (!confined(inDirectory)) return out;
    std::string ext = !type.empty() && type[0] == '.' ? type.substr(1) : type;
    std::string dir = join(path_, inDirectory);
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (!ext.empty() && (n.size() <= ext.size() + 1 || n.compare(n.size() - ext.size() - 1, std::string::npos,
                                                                         "." + ext) != 0))
                continue;
            out.push_back(join(dir, n));
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Ref<URL> Bundle::URLForResource(const std::string& name, const std::string& extension,
                                const std::string& subdirectory) const {
    std::string p = pathForResource(name, extension, subdirectory);
    return p.empty() ? nullptr : URL::fileURLWithPath(p);
}

} // namespace ns
